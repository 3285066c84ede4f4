#pragma once
// SIGTERM, SIGINT and SIGHUP as the end of the user's session (a desktop's
// logout, systemctl, Ctrl+C at a terminal): the signal only writes its number
// into a pipe, and the UI thread, watching the pipe, runs the program's own
// close sequence. Nothing else happens in the handler.
//
// One owner for the process: the handlers are installed once and stay. A
// process forked from this one without exec (the crash reporter) is not the
// program: there the signals keep their normal meaning.
namespace platform {

class SessionEndSignals {
public:
    // Any thread, any time (again after a library reset the handlers):
    // installs the handlers, making the pipe on first use. False when the
    // pipe or a handler could not be set up.
    static bool Install();
    // The pipe's read end (non-blocking, close-on-exec); -1 before Install.
    static int ReadFd();
    // Empties the pipe; the last signal number read, 0 when none was there.
    static int Take();
};

}  // namespace platform

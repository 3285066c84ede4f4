#pragma once
// Lets an end-to-end test find the program's controls on the screen, so that
// it can click them for real (with xdotool) like a user. Off unless the
// environment variable TOVANEL_TEST_DRIVER names a socket: then the program
// listens on "<runtime>/<name>.sock" (mode 0600, peers of the same user only).
// Requests are single lines answered with one line, all on the UI thread:
//   find <control name>          -> ok X Y W H  (screen pixels; the first visible
//                                   control of that name in a shown window,
//                                   the rows of shown list views included)
//   item <list name> <row>       -> ok X Y W H  (a row of a list view, once the
//                                   list has it and has laid it out)
//   window <layout name>         -> ok X Y W H  (a shown window of that layout,
//                                   e.g. LAYOUT:XML_FRAMEWND; the newest)
//   text <control name>          -> ok TEXT
// Any request may end with " @<id>" (decimal or 0x-hex): then only the shown
// top-level window with that X window id is searched (one of several mirror
// frames).
// "err none" when nothing matches. The driver only reads; it never acts.
#include <atomic>
#include <string>

#include "platform/UserSocketListener.h"

class CTestDriver {
public:
    static constexpr const char* kEnvName = "TOVANEL_TEST_DRIVER";

    CTestDriver() = default;
    ~CTestDriver() { Stop(); }
    CTestDriver(const CTestDriver&) = delete;
    CTestDriver& operator=(const CTestDriver&) = delete;

    // UI thread, after the QApplication exists. False when the variable is
    // unset or the socket cannot be made.
    bool StartFromEnvironment();
    // UI thread: wakes and joins the listener; answers still queued are dropped.
    void Stop();

    // UI thread: the answer to one request line.
    static std::string Answer(const std::string& request);

private:
    // On the listener's thread: the requests of one peer until it closes.
    void Serve(int fd, int wake);

    // Ends a wait for the UI thread, which cannot answer while it stops us.
    std::atomic<bool> m_stopping{false};
    platform::UserSocketListener m_listener;
};

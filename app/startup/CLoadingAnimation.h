#pragma once
// The channel to the start-up animation program ("VaVeruvOvoviza" beside the
// program): it starts that program, waits for its greeting and feeds it the
// progress, status and exit lines while the main window builds itself.
//
// Wire format (bytes, no length prefixes): the animation program sends the 5
// bytes "hello" once; we send lines of an ASCII keyword, a value and "\n":
// "progress:" + 0..100 in decimal, "state:" + UTF-8 text, "exit:" last.
//
// The pipe is a local socket (mode 0600) with a random name in the user's
// runtime folder, handed to the child as "--pipename"; only the child we
// started may greet on it (same user and its very process id). The child is
// tied to this program: it dies with it however the program ends, and it is
// ended when the channel closes. The waits for the greeting and for the
// child's end are bounded, so a hung animation never holds the main window.
//
// UI thread only (the child is tied to the thread that starts it); not locked.
#include <string>

#include <sys/types.h>

#include "foundation/process/CChildProcess.h"
#include "foundation/process/CNamedPipe.h"
#include "platform/WinTypes.h"

class CLoadingAnimation {
public:
    // The process-wide channel, created on first use, closed at process exit.
    static CLoadingAnimation& Instance();

    // Creates the listening socket; no connection is awaited here.
    CLoadingAnimation();
    ~CLoadingAnimation();
    CLoadingAnimation(const CLoadingAnimation&) = delete;
    CLoadingAnimation& operator=(const CLoadingAnimation&) = delete;

    // Starts the animation program with "--pipename", "--pid", "--resoure_dir"
    // and waits for its greeting. 0 when it started (greeted or not: a silent
    // or wrong greeting ends it after the bound), else CHILD_START_FAILED or
    // CHILD_START_NOT_FOUND.
    int Start(const std::wstring& resourceFolder);
    // Clamped to 0..100. Lines to a child that never greeted or has ended are
    // dropped without an error.
    void SendProgress(int percent);
    void SendState(const std::string& utf8Text);
    // Sends "exit:", waits (bounded) for the child to end, then closes.
    void SendExit();
    // Ends the child if it still runs and drops the connection.
    void Close();

    // The program started by Start; default: "VaVeruvOvoviza" beside this program.
    void SetProgramPath(const std::wstring& path) { m_programPath = path; }
    // Bounds of the greeting wait (default 5000 ms) and of the wait for the
    // child's end after "exit:" (default 3000 ms).
    void SetGreetingTimeout(DWORD ms) { m_greetingTimeoutMs = ms; }
    void SetExitTimeout(DWORD ms) { m_exitTimeoutMs = ms; }

    // The socket file handed to the child ("" when it could not be created).
    const std::string& GetSocketPath() const { return m_pipe.GetPath(); }
    // The child's process id while one is held, else 0.
    pid_t GetProcessId() const { return m_process.GetProcess(); }
    bool IsGreeted() const { return m_greeted; }

    static std::wstring DefaultProgramPath();

private:
    void WaitForGreeting();
    void WriteLine(const std::string& line);

    CNamedPipe m_pipe;
    bool m_pipeOk = false;
    CChildProcess m_process;
    bool m_started = false;
    bool m_greeted = false;
    std::wstring m_programPath;
    DWORD m_greetingTimeoutMs = 5000;
    DWORD m_exitTimeoutMs = 3000;
};

#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/FdHandle.h"
#include "platform/ProcessSpawn.h"
#include "platform/WinTypes.h"

// Start results.
inline constexpr int CHILD_START_OK = 0;
inline constexpr int CHILD_START_FAILED = -22;
inline constexpr int CHILD_START_NOT_FOUND = -23;

// Holder of one child process. The program and its arguments travel as a
// vector from the caller to the child's argv, never joined and re-split, so a
// value with blanks, quotes or non-ASCII text stays one argument. The joined
// text exists only for display (GetCmdLine) and for the length limits.
// The child gets exactly the standard streams set here (an unset one is
// /dev/null) and no other descriptor of this program.
// Not locked: the object belongs to one thread at a time.
class CChildProcess {
public:
    CChildProcess() = default;
    // With a child still held: waits for it without limit.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    void SetStdIn(HANDLE h) { m_stdIn = h; }
    // Standard output and standard error of the next direct start.
    void SetStdOut(HANDLE h) { m_stdOut = h; }

    // Ties the next direct start to this program: the child is killed when
    // the calling thread ends (call it on the thread that lives as long as the
    // program, the UI thread), the way a kill-on-close job object ends it with
    // the program on Windows.
    void SetDieWithParent(bool tie) { m_dieWithParent = tie; }

    // Runs the program itself (found on PATH when the path holds no "/").
    // `hide` has no meaning for Linux programs and is accepted for the callers.
    int StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments, bool hide);
    // "Open" as a desktop shell does: an executable file runs with the
    // arguments (through pkexec when it asks for administrator rights and this
    // process is not root); a document, folder or URL goes to xdg-open.
    int StartShell(const std::wstring& file, const std::vector<std::wstring>& arguments, bool hide);

    // infinite: wait without limit; else just look. True with the exit code
    // once the child has ended (or at once when no child is held, code untouched).
    bool Wait(bool infinite, DWORD* exitCode);
    bool WaitFor(DWORD ms, DWORD* exitCode);
    // Ends the child; its exit code then reads 1. True when no child is held.
    bool Terminate();
    // Lets go of the child without waiting (it is reaped in the background).
    void CloseProcess();
    // The child's process id, 0 when none is held.
    pid_t GetProcess() const { return m_process.Pid(); }
    const std::wstring& GetCmdLine() const { return m_cmdLine; }

private:
    int Launch(const std::vector<std::string>& argv, bool withStdHandles, bool elevationRoute);
    DWORD ExitCodeOf(int status) const;

    std::wstring m_cmdLine;
    HANDLE m_stdIn = INVALID_HANDLE_VALUE;
    HANDLE m_stdOut = INVALID_HANDLE_VALUE;
    platform::SpawnedProcess m_process;
    bool m_terminated = false;
    bool m_dieWithParent = false;
};

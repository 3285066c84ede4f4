/*
 * Starts a child either directly or the way a desktop opens a file, then waits for it, kills it or
 * lets it go. Both start routes check the length of the joined text, convert the separate
 * arguments to UTF-8 and meet in Launch, which chooses the streams and maps the spawn error to a
 * start result. The mark set by Terminate is read when the exit status is translated, and is
 * cleared by the next launch or by CloseProcess.
 */
#include "foundation/process/CChildProcess.h"

#include <cerrno>
#include <climits>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/text/StringConvert.h"
#include "platform/ShellOpen.h"

namespace {

// The limits of the Windows build, kept so that a command behaves the same on
// both: 32766 visible characters for a direct start, 8191 for shell parameters.
constexpr size_t kMaxCommandLine = 32766;
constexpr size_t kMaxShellParameters = 8191;
constexpr DWORD kInfinite = 0xFFFFFFFF;

std::wstring JoinWithBlanks(const std::vector<std::wstring>& parts) {
    std::wstring text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += L' ';
        text += parts[i];
    }
    return text;
}

// UTF-8 argv; false when a value cannot be an argument (an embedded NUL).
bool ToArgv(const std::vector<std::wstring>& parts, std::vector<std::string>& argv) {
    for (const std::wstring& p : parts) {
        if (p.find(L'\0') != std::wstring::npos) return false;
        std::string utf8;
        // An empty argument skips the conversion and stays in argv as an empty string, so the
        // arguments after it keep their positions.
        if (!p.empty() && !Unicode2Utf8(p, utf8)) return false;
        argv.push_back(std::move(utf8));
    }
    return true;
}

}  // namespace

CChildProcess::~CChildProcess() {
    if (m_process.IsStarted()) m_process.WaitExit(-1, nullptr);
}

int CChildProcess::StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments, bool /*hide*/) {
    std::vector<std::wstring> all;
    all.reserve(arguments.size() + 1);
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::wstring cmdLine = JoinWithBlanks(all);
    // The separating blanks count too: a 10-character program with arguments of 3 and 4 characters
    // makes 19.
    if (cmdLine.size() > kMaxCommandLine) return CHILD_START_FAILED;
    // Stored before the conversion and the launch, so GetCmdLine shows this text even when one of
    // those fails.
    m_cmdLine = std::move(cmdLine);

    std::vector<std::string> argv;
    if (!ToArgv(all, argv)) return CHILD_START_FAILED;
    return Launch(argv, true, false);
}

int CChildProcess::StartShell(const std::wstring& file, const std::vector<std::wstring>& arguments, bool /*hide*/) {
    std::wstring parameters = JoinWithBlanks(arguments);
    if (parameters.size() > kMaxShellParameters) return CHILD_START_FAILED;
    // Only the parameters are kept for display, without the file, unlike in a direct start.
    m_cmdLine = std::move(parameters);

    std::vector<std::string> fileAndArgs;
    std::vector<std::wstring> all{file};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!ToArgv(all, fileAndArgs)) return CHILD_START_FAILED;
    // The file goes through the same conversion as the arguments and is then split off, because
    // the planner takes it separately.
    const std::string fileUtf8 = fileAndArgs.front();
    fileAndArgs.erase(fileAndArgs.begin());

    platform::ShellStartPlan plan = platform::PlanShellStart(fileUtf8, fileAndArgs, geteuid() == 0);
    if (plan.error == ENOENT) return CHILD_START_NOT_FOUND;
    if (plan.error != 0) return CHILD_START_FAILED;
    return Launch(plan.argv, false, plan.throughHelper);
}

int CChildProcess::Launch(const std::vector<std::string>& argv, bool withStdHandles, bool throughHelper) {
    platform::SpawnStdio stdio;
    if (withStdHandles) {
        stdio.in = FdFromHandle(m_stdIn);
        stdio.out = stdio.err = FdFromHandle(m_stdOut);
    } else {
        // A shell start gets no input and writes where this program writes.
        stdio.out = STDOUT_FILENO;
        stdio.err = STDERR_FILENO;
    }
    // Cleared before the spawn, so that a kill of the previous child cannot affect how this one's
    // exit code is read.
    m_terminated = false;
    // Only a direct start can be tied to the parent; a shell start ignores the setting.
    const int err = withStdHandles && m_dieWithParent ? m_process.SpawnTiedToParent(argv, stdio)
                                                      : m_process.Spawn(argv, stdio);
    if (err == 0) return CHILD_START_OK;
    // A missing xdg-open or pkexec is a failed start, not a missing file.
    if (err == ENOENT && !throughHelper) return CHILD_START_NOT_FOUND;
    return CHILD_START_FAILED;
}

DWORD CChildProcess::ExitCodeOf(int status) const {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        // SIGKILL reads as 1 only after our own Terminate; the same signal from elsewhere gives
        // 128 + 9 = 137.
        if (m_terminated && WTERMSIG(status) == SIGKILL) return 1;
        return static_cast<DWORD>(128 + WTERMSIG(status));  // the shells' convention
    }
    return 1;
}

bool CChildProcess::Wait(bool infinite, DWORD* exitCode) { return WaitFor(infinite ? kInfinite : 0, exitCode); }

bool CChildProcess::WaitFor(DWORD ms, DWORD* exitCode) {
    if (!m_process.IsStarted()) return true;
    // Values above INT_MAX do not fit the int limit, so they become a wait without limit, just as
    // kInfinite does.
    const int limit = (ms == kInfinite || ms > static_cast<DWORD>(INT_MAX)) ? -1 : static_cast<int>(ms);
    int status = 0;
    if (!m_process.WaitExit(limit, &status)) return false;
    if (exitCode) *exitCode = ExitCodeOf(status);
    return true;
}

bool CChildProcess::Terminate() {
    if (!m_process.IsStarted()) return true;
    if (!m_process.Kill()) return false;
    // Set only once the kill went through. A child that had already exited by itself still reports
    // its own code, since ExitCodeOf tests for a normal exit first.
    m_terminated = true;
    return true;
}

void CChildProcess::CloseProcess() {
    m_process.Release();
    m_terminated = false;
}

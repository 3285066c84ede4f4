/*
 * Starts adb as a child process and, where the caller wants it, follows the child to its end. The
 * one-shot commands build an argument list and go through AdbRun, which takes the program path
 * from the mutex-guarded globals and hands back the running process. AdbExec adds a pipe to that:
 * it drains the output while polling the exit, the deadline and the stop flag, then reports all of
 * it in one AdbResult. AdbWait applies the same deadline and stop rules to a process someone else
 * started. AdbConnect builds on AdbExec and judges the text that AdbOutputLines cuts up.
 */
#include "android/adb/AdbCommand.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "foundation/process/CAnonPipe.h"
#include "foundation/utility/PathUtil.h"
#include "platform/HandleWait.h"
#include "platform/ProcessSpawn.h"

namespace {

// Limits what is stored, not what is read: AdbExec goes on emptying the pipe beyond it, so adb is
// not blocked on a full pipe.
constexpr size_t kMaxKeptOutput = 1u << 20;
// How often a wait looks at the stop flag.
constexpr int kStopCheckMs = 50;

// Guards the two variables below. The flag is separate from the text, so a path given to
// AdbSetPath counts as set even when it is empty.
std::mutex g_pathMutex;
bool g_pathSet = false;
std::wstring g_path;

std::wstring PortArg(const wchar_t* scheme, uint16_t port) { return scheme + std::to_wstring(port); }

std::wstring AbstractArg(const std::wstring& name) { return L"localabstract:" + name; }

bool StopRequested(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Ends a process that must not run any longer and reaps it.
void TerminateAndReap(CChildProcess& process) {
    process.Terminate();
    // Blocks until the process is really gone; its exit code is dropped because the caller reports
    // a time-out or a stop instead.
    process.Wait(true, nullptr);
}

// The pipe of one bounded run: the write end goes to adb and is closed here
// right after the start, so that the read end sees the end of the output
// once adb (and whatever it started with the same output) is gone.
class OutputPipe {
public:
    OutputPipe() {
        m_pipe.Create();
        m_read = m_pipe.GetReadHandle();
        m_write = m_pipe.GetWriteHandle();
    }
    ~OutputPipe() {
        CloseWriteEnd();
        if (m_read != INVALID_HANDLE_VALUE) CloseHandle(m_read);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    bool IsOpen() const { return m_write != INVALID_HANDLE_VALUE; }
    HANDLE ReadEnd() const { return m_read; }
    HANDLE WriteEnd() const { return m_write; }
    void CloseWriteEnd() {
        if (m_write != INVALID_HANDLE_VALUE) CloseHandle(m_write);
        // Marks the end as closed, so the second call from the destructor does not close the same
        // handle value again.
        m_write = INVALID_HANDLE_VALUE;
    }

private:
    CAnonPipe m_pipe;
    HANDLE m_read = INVALID_HANDLE_VALUE;
    HANDLE m_write = INVALID_HANDLE_VALUE;
};

void KeepOutput(std::string& kept, const std::string& chunk) {
    if (kept.size() >= kMaxKeptOutput) return;
    // Takes just the part that still fits: with 1048570 bytes kept and a chunk of 100, 6 bytes are
    // appended and the other 94 are dropped.
    kept.append(chunk, 0, std::min(chunk.size(), kMaxKeptOutput - kept.size()));
}

}  // namespace

std::wstring AdbDefaultPath(const std::wstring& programDir) {
    std::wstring beside = programDir;
    PathFormatDir(beside);
    beside += L"adb";
    // Without a folder the candidate would not name a place beside the program, so an empty
    // programDir goes straight to the bare name.
    if (!programDir.empty() && platform::IsExecutableFile(PathToNative(beside))) return beside;
    return L"adb";
}

std::wstring AdbPath() {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    // The first caller does the lookup with the mutex held, so callers arriving meanwhile wait and
    // get the same result. An earlier AdbSetPath suppresses the lookup altogether.
    if (!g_pathSet) {
        std::wstring dir;
        if (!GetModuleDir(dir)) dir.clear();
        g_path = AdbDefaultPath(dir);
        g_pathSet = true;
    }
    return g_path;
}

void AdbSetPath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_path = path;
    g_pathSet = true;
}

std::unique_ptr<CChildProcess> AdbRun(const std::wstring& serial, const std::vector<std::wstring>& arguments,
                                      HANDLE stdIn, HANDLE stdOut) {
    auto process = std::make_unique<CChildProcess>();
    process->SetStdIn(stdIn);
    process->SetStdOut(stdOut);
    std::vector<std::wstring> all;
    all.reserve(arguments.size() + 2);
    // adb expects its global options before the command word, so "-s" cannot be appended after the
    // arguments. An empty serial leaves the choice of device to adb.
    if (!serial.empty()) {
        all.push_back(L"-s");
        all.push_back(serial);
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (process->StartProcess(AdbPath(), all, true) != CHILD_START_OK) return nullptr;
    return process;
}

void AdbReadOutput(HANDLE readEnd, std::string& text) {
    DWORD waiting = 0;
    // ReadFile on an empty pipe would block, so the waiting count is asked first and no more than
    // that is requested. A failed peek and an empty pipe both leave text unchanged; AdbExec tells
    // them apart with a peek of its own.
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return;
    std::string chunk(waiting, '\0');
    DWORD got = 0;
    if (!ReadFile(readEnd, chunk.data(), waiting, &got, nullptr)) return;
    chunk.resize(got);
    text += chunk;
}

AdbEnd AdbWait(CChildProcess& process, int timeoutMs, const std::atomic<bool>* stop, DWORD* exitCode) {
    // A negative timeout counts as 0: the process is polled once and, if still running,
    // terminated.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // Looked at before the exit, so a raised flag gives Stopped even if the process has just
        // ended by itself.
        if (StopRequested(stop)) {
            TerminateAndReap(process);
            return AdbEnd::Stopped;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            // One last poll without blocking, so a process that ended right at the deadline still
            // counts as Exited and delivers its exit code.
            if (process.Wait(false, exitCode)) return AdbEnd::Exited;
            TerminateAndReap(process);
            return AdbEnd::TimedOut;
        }
        // Sleeps in slices to notice the stop flag: with 120 ms left and no exit, the waits are
        // about 50, 50 and 20 ms.
        if (process.WaitFor(static_cast<DWORD>(std::min<long long>(left, kStopCheckMs)), exitCode))
            return AdbEnd::Exited;
    }
}

AdbResult AdbExec(const std::wstring& serial, const std::vector<std::wstring>& arguments, int timeoutMs,
                  const std::atomic<bool>* stop) {
    AdbResult result;
    OutputPipe pipe;
    if (!pipe.IsOpen()) return result;
    std::unique_ptr<CChildProcess> process = AdbRun(serial, arguments, INVALID_HANDLE_VALUE, pipe.WriteEnd());
    // Comes before the check for a failed start and before the loop: while this process held a
    // write end, the pipe would never report its end.
    pipe.CloseWriteEnd();
    if (!process) return result;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Set once all writers are gone while adb itself still runs. An ended pipe may keep reporting
    // readable, so the loop then waits on the process instead of spinning on the pipe.
    bool outputEnded = false;
    for (;;) {
        if (StopRequested(stop)) {
            TerminateAndReap(*process);
            result.end = AdbEnd::Stopped;
            return result;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            if (process->Wait(false, &result.exitCode)) break;
            TerminateAndReap(*process);
            result.end = AdbEnd::TimedOut;
            return result;
        }
        const int slice = static_cast<int>(std::min<long long>(left, kStopCheckMs));
        if (outputEnded) {
            // Nothing more can arrive; only the exit is missing.
            if (process->WaitFor(static_cast<DWORD>(slice), &result.exitCode)) break;
            continue;
        }
        // Doubles as the pause of the loop: it returns early when output arrives and otherwise
        // after the slice, after which the exit is polled below.
        if (platform::WaitHandleReadable(pipe.ReadEnd(), slice) > 0) {
            std::string chunk;
            AdbReadOutput(pipe.ReadEnd(), chunk);
            if (chunk.empty()) {
                // Readable with nothing waiting: every writer has gone.
                DWORD waiting = 0;
                // A successful peek here just means that nothing was waiting at that moment; a
                // failing one marks the end of the output.
                if (!PeekNamedPipe(pipe.ReadEnd(), nullptr, 0, nullptr, &waiting, nullptr)) outputEnded = true;
            }
            KeepOutput(result.output, chunk);
        }
        if (process->Wait(false, &result.exitCode)) break;
    }
    // adb has ended; take what it wrote last. A child it left running with the
    // same output (its server) may keep writing: only what waits now is read.
    for (int i = 0; i < 64; ++i) {
        std::string chunk;
        AdbReadOutput(pipe.ReadEnd(), chunk);
        if (chunk.empty()) break;
        KeepOutput(result.output, chunk);
    }
    result.end = AdbEnd::Exited;
    return result;
}

std::unique_ptr<CChildProcess> AdbKillServer() {
    // The server is shared by all devices, so no serial is passed.
    return AdbRun(L"", {L"kill-server"}, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CChildProcess> AdbDevices(HANDLE stdOut) {
    return AdbRun(L"", {L"devices"}, INVALID_HANDLE_VALUE, stdOut);
}

std::unique_ptr<CChildProcess> AdbPush(const std::wstring& serial, const std::wstring& local,
                                       const std::wstring& remote) {
    return AdbRun(serial, {L"push", local, remote}, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CChildProcess> AdbReverse(const std::wstring& serial, uint16_t port, const std::wstring& name) {
    // "reverse" names the phone's side first: connections to the abstract socket there reach the
    // TCP port here. AdbForward has the two sides in the opposite order.
    return AdbRun(serial, {L"reverse", AbstractArg(name), PortArg(L"tcp:", port)}, INVALID_HANDLE_VALUE,
                  INVALID_HANDLE_VALUE);
}

std::unique_ptr<CChildProcess> AdbReverseRemove(const std::wstring& serial, uint16_t /*port*/,
                                                const std::wstring& name) {
    // A reverse rule is identified by its socket on the phone, so the port is not needed to remove
    // it.
    return AdbRun(serial, {L"reverse", L"--remove", AbstractArg(name)}, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CChildProcess> AdbInstall(const std::wstring& serial, const std::wstring& packageFile) {
    // "-r" lets adb replace a package that is already installed and keep its data.
    return AdbRun(serial, {L"install", L"-r", packageFile}, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

std::unique_ptr<CChildProcess> AdbForward(const std::wstring& serial, uint16_t port, const std::wstring& name) {
    return AdbRun(serial, {L"forward", PortArg(L"tcp:", port), AbstractArg(name)}, INVALID_HANDLE_VALUE,
                  INVALID_HANDLE_VALUE);
}

std::unique_ptr<CChildProcess> AdbForwardRemove(const std::wstring& serial, uint16_t port) {
    // A forward rule is identified by its local port, so no socket name is needed here.
    return AdbRun(serial, {L"forward", L"--remove", PortArg(L"tcp:", port)}, INVALID_HANDLE_VALUE,
                  INVALID_HANDLE_VALUE);
}

bool AdbConnect(const std::wstring& address, int timeoutMs, const std::atomic<bool>* stop) {
    const AdbResult r = AdbExec(L"", {L"connect", address}, timeoutMs, stop);
    if (!r.Succeeded()) return false;
    const std::vector<std::string> lines = AdbOutputLines(r.output);
    // The exit code alone does not decide. A first line such as "failed to connect to ..." holds
    // "connect to" but not "connected to" and gives false.
    return !lines.empty() && lines.front().find("connected to") != std::string::npos;
}

std::vector<std::wstring> AdbShellGetpropArgs(const std::wstring& property) {
    return {L"shell", L"getprop", property};
}

std::vector<std::string> AdbOutputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        // Traced for "ab\r\r\ncd": the feed is found at 4, the line is cut to "ab" and pos becomes
        // 5; no further feed exists, so end is 7, "cd" is added and pos 8 ends the loop.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        const size_t cr = line.find('\r');
        if (cr != std::string::npos) line.resize(cr);
        if (line.empty()) break;
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

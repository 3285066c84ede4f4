/*
 * Runs the start-up animation as a child process and sends it text lines over a named pipe. The
 * constructor creates the pipe, Start launches the program with the pipe's name and waits for its
 * greeting, and only then does m_greeted let WriteLine send anything. SendExit asks the child to
 * end, and Close, also called by the destructor, stops and reaps it and resets the flags. The pipe
 * itself is kept until destruction.
 */
#include "app/startup/CLoadingAnimation.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "foundation/debug/CDebugStr.h"
#include "foundation/text/StringConvert.h"
#include "foundation/utility/PathUtil.h"
#include "platform/FdHandle.h"
#include "platform/LocalSocket.h"
#include "platform/RandS.h"

namespace {

constexpr char kGreeting[] = "hello";
constexpr size_t kGreetingSize = sizeof(kGreeting) - 1;
// Upper bound of each wait in the greeting loop, so a child that ended or a deadline that passed
// is noticed soon.
constexpr int kStepMs = 100;
constexpr DWORD kReapMs = 2000;

// "\\.\pipe\Tovanel-" + 128 random bits: nobody can take the name first or
// guess it, and a second running instance gets a pipe of its own.
std::wstring RandomPipeName() {
    std::wstring name = L"\\\\.\\pipe\\Tovanel-";
    for (int i = 0; i < 4; ++i) {
        unsigned int value = 0;
        // Without random bits the name stays empty, and the constructor then creates no pipe.
        if (rand_s(&value) != 0) return {};
        wchar_t part[9];
        // Zero padding keeps the length fixed: 0xab becomes 000000ab, and four parts give 32
        // digits.
        swprintf(part, 9, L"%08x", value);
        name += part;
    }
    return name;
}

}  // namespace

CLoadingAnimation& CLoadingAnimation::Instance() {
    static CLoadingAnimation instance;
    return instance;
}

CLoadingAnimation::CLoadingAnimation() {
    const std::wstring name = RandomPipeName();
    if (!name.empty())
        m_pipeOk = m_pipe.Create(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 10240, 10240, 0, nullptr) != INVALID_HANDLE_VALUE;
    if (!m_pipeOk) CDebugStr::Output(L"启动动画管道创建失败");
}

CLoadingAnimation::~CLoadingAnimation() {
    Close();
    m_pipe.Close();
}

std::wstring CLoadingAnimation::DefaultProgramPath() {
    std::wstring dir;
    if (!GetModuleDir(dir)) return L"VaVeruvOvoviza";
    return dir + L"VaVeruvOvoviza";
}

// CHILD_START_OK means that the program was launched, or had been already, not that it greeted.
// After a missed greeting the send methods simply write nothing.
int CLoadingAnimation::Start(const std::wstring& resourceFolder) {
    if (m_started) return CHILD_START_OK;
    // Without a pipe the program could never greet: starting it would only
    // hold start-up for the whole greeting bound.
    if (!m_pipeOk) return CHILD_START_FAILED;
    const std::wstring program = m_programPath.empty() ? DefaultProgramPath() : m_programPath;
    const std::vector<std::wstring> arguments{
        L"--pipename", Utf82UnicodeStr(m_pipe.GetPath()), L"--pid", std::to_wstring(getpid()),
        L"--resoure_dir", resourceFolder};
    m_process.SetDieWithParent(true);
    const int result = m_process.StartProcess(program, arguments, false);
    if (result != CHILD_START_OK) {
        CDebugStr::Output(L"启动动画程序启动失败,%d", result);
        return result;
    }
    m_started = true;
    WaitForGreeting();
    return CHILD_START_OK;
}

// Each pass checks the child, then the deadline, then the connection, and last the greeting.
// Returning without a greeting leaves m_started set, so Close still reaps the child.
void CLoadingAnimation::WaitForGreeting() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_greetingTimeoutMs);
    bool connected = false;
    for (;;) {
        if (m_process.Wait(false, nullptr)) {
            CDebugStr::Output(L"启动动画程序已退出");
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            CDebugStr::Output(L"启动动画程序未按时问候,结束它");
            m_process.Terminate();
            m_pipe.Disconnect();
            return;
        }
        // With 30 ms left the step is 30 instead of 100, so the waits do not run past the
        // deadline.
        const DWORD step = static_cast<DWORD>(std::min<int64_t>(left, kStepMs));
        if (!connected) {
            const HANDLE conn = m_pipe.WaitConnect(step);
            if (conn == INVALID_HANDLE_VALUE) continue;
            // Only the program we started may speak for the animation.
            if (platform::LocalPeerPid(FdFromHandle(conn)) != m_process.GetProcess()) {
                CDebugStr::Output(L"启动动画管道拒绝了一个陌生的连接");
                m_pipe.Disconnect();
                // connected is still false, so the next pass waits for another connection within
                // the same deadline.
                continue;
            }
            connected = true;
        }
        const HANDLE conn = m_pipe.GetHandle();
        char buffer[1024];
        DWORD read = 0, waiting = 0;
        // Peeking leaves the bytes in the pipe, so a greeting that has arrived only as "hel" is
        // looked at again in full on a later pass.
        const BOOL ok = PeekNamedPipe(conn, buffer, sizeof(buffer), &read, &waiting, nullptr);
        if (ok && waiting == kGreetingSize && read == kGreetingSize &&
            std::memcmp(buffer, kGreeting, kGreetingSize) == 0) {
            DWORD got = 0;
            // Takes the greeting out of the pipe, since the peek did not.
            ReadFile(conn, buffer, static_cast<DWORD>(kGreetingSize), &got, nullptr);
            m_greeted = true;
            return;
        }
        // Polling suits only an empty pipe, where it wakes as soon as bytes arrive. With unread
        // bytes it would return at once and the loop would spin.
        if (ok && waiting == 0) {
            pollfd p{FdFromHandle(conn), POLLIN, 0};
            poll(&p, 1, static_cast<int>(step));
        } else {
            // Bytes that are no greeting (yet), or a closed connection: wait
            // the step, or less when the child ends meanwhile.
            m_process.WaitFor(step, nullptr);
        }
    }
}

// Lines sent before the greeting are dropped, so callers may report progress without knowing
// whether an animation is running.
void CLoadingAnimation::WriteLine(const std::string& line) {
    if (!m_greeted) return;
    DWORD written = 0;
    WriteFile(m_pipe.GetHandle(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void CLoadingAnimation::SendProgress(int percent) {
    // Values outside the range are clamped: 130 is sent as "progress:100".
    WriteLine("progress:" + std::to_string(std::clamp(percent, 0, 100)) + "\n");
}

// The line break ends the message, so the text must not contain one.
void CLoadingAnimation::SendState(const std::string& utf8Text) {
    WriteLine("state:" + utf8Text + "\n");
}

// Blocks the caller for up to m_exitTimeoutMs while the child ends by itself; Close then
// terminates one that is still running.
void CLoadingAnimation::SendExit() {
    WriteLine("exit:\n");
    if (m_started) {
        CDebugStr::Output(L"等待启动动画退出");
        if (m_process.WaitFor(m_exitTimeoutMs, nullptr)) CDebugStr::Output(L"动画退出成功");
        else CDebugStr::Output(L"启动动画未按时退出,结束它");
    }
    Close();
}

// The process handle is released only after terminating and waiting. Clearing m_started makes a
// later call, such as the destructor's after SendExit, skip the process part.
void CLoadingAnimation::Close() {
    if (m_started) {
        m_process.Terminate();
        if (!m_process.WaitFor(kReapMs, nullptr)) CDebugStr::Output(L"启动动画程序未能结束");
        m_process.CloseProcess();
        m_started = false;
    }
    m_greeted = false;
    m_pipe.Disconnect();
}

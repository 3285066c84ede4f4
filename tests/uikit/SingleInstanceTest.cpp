// Single instance across real processes, the raise request, and the window
// command record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/text/StringConvert.h"
#include "foundation/window/CSingleExe.h"
#include "foundation/window/CopyDataCmd.h"
#include "foundation/window/WindowFunctions.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "tests/platform/QtWindowTestSupport.h"

// Checks the one-instance rule across two real processes and again inside this one, then the
// record sent through WM_COPYDATA. Child starts the probe program and turns its piped output into
// lines, so a test can hold back the second process until the first has reported. The fixture sets
// up Qt, a runtime directory of its own and a name made from the process id before an instance is
// created. Where one thread asks for a raise, the test thread keeps Qt running meanwhile.
extern char** environ;

using namespace qtwin;

namespace {

// A child process with its standard output in a pipe; killed if still running.
class Child {
public:
    // The argument pointers lead into args, which is a copy that lives until the constructor
    // returns, long enough for posix_spawn. If the pipe cannot be made, m_pid stays -1 and
    // Started() is false.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        // Both ends close in the child on exec; the copy that dup2 puts on descriptor 1 does not
        // inherit the flag and stays open.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its writing end, or read would never see the end of the output
        // after the child exits.
        close(fds[1]);
        m_out = fds[0];
    }
    ~Child() {
        // A reaped pid may already belong to another process, so it must not be signalled. After a
        // kill, waitpid clears the zombie.
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    // Reads until a line equal to `line` arrives (true) or the time is up.
    bool WaitLine(const std::string& line, int timeoutMs) {
        // The deadline is fixed once, so a child that keeps printing other lines cannot stretch
        // the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t nl;
            // Lines already read are checked first and dropped as they pass, so expected lines
            // must be asked for in the order they are printed. From "ready\nrai" the call for
            // "ready" returns true and leaves "rai" for the next read to complete.
            while ((nl = m_buffer.find('\n')) != std::string::npos) {
                std::string got = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                if (got == line) return true;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            // A negative timeout would make poll wait forever.
            if (left <= 0) return false;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            char buf[256];
            ssize_t n = read(m_out, buf, sizeof(buf));
            // Zero means the child closed its output; a last line without a newline does not count
            // as a match.
            if (n <= 0) return false;
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }
    // The exit code, or -1 when it did not end in time.
    int Wait(int timeoutMs) {
        // Needs a started child and is meant for one successful call: the exit status can be
        // collected once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_reaped = true;
                // Death by a signal is reported as a shell does it, for example 128 + 9 = 137 for
                // SIGKILL, so a crash cannot pass for exit code 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_buffer;
};

// A path is needed because posix_spawn, unlike posix_spawnp, does not search PATH.
std::string Probe() { return (testsupport::BinDir() / "instanceprobe").string(); }

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { SetupQt(); }
    testsupport::TempDir runtime{"tovanel-runtime"};
    // Declared after runtime because it uses its path, and therefore destroyed before it. Child
    // processes receive the variable through environ.
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.str()};
    std::string name = "MUTEX_Tovanel_" + std::to_string(getpid());
};

TEST_F(SingleInstanceTest, ASecondProcessRaisesTheFirstOnesWindowAndExitsZero) {
    const std::string wait = std::to_string(testsupport::CeilingMs());
    Child first({Probe(), name, wait});
    ASSERT_TRUE(first.Started());
    // Without this wait the second process could claim the name first and the roles would be
    // swapped.
    ASSERT_TRUE(first.WaitLine("ready", testsupport::CeilingMs()));
    Child second({Probe(), name, wait});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(testsupport::CeilingMs()), 0);
    EXPECT_TRUE(first.WaitLine("raised", testsupport::CeilingMs()));
    EXPECT_EQ(first.Wait(testsupport::CeilingMs()), 0);
}

TEST_F(SingleInstanceTest, SecondInstanceInThisProcessIsRefusedAndWaitsForAWindowThatNeverComes) {
    // Widening the name char by char works because it is plain ASCII.
    CSingleExe first(L"MUTEX_" + std::wstring(name.begin(), name.end()), L"NoSuchClass", L"none");
    ASSERT_TRUE(first.Create());
    EXPECT_NE(first.GetMutex(), nullptr);

    CSingleExe second(first.GetMutexName(), L"NoSuchClass", L"none");
    second.SetWaitTime(300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.Create());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));  // it kept asking for about the wait time
    EXPECT_EQ(second.GetMutex(), nullptr);

    // Closing twice is harmless, and the name is free again afterwards.
    EXPECT_TRUE(first.Release());
    EXPECT_TRUE(first.Close());
    EXPECT_EQ(first.GetMutex(), nullptr);
    // The first object still exists here, so the name was freed by Release and Close, not by the
    // destructor.
    CSingleExe third(first.GetMutexName(), L"", L"");
    EXPECT_TRUE(third.Create());
}

TEST_F(SingleInstanceTest, TheFirstInstanceRaisesItsOwnWindowOnRequest) {
    CSingleExe first(L"raise-" + std::wstring(name.begin(), name.end()), L"MainClsTovanel", L"Tovanel投屏");
    ASSERT_TRUE(first.Create());
    RecordingWindow main;
    ASSERT_TRUE(main.Create(TopLevel(L"MainClsTovanel", L"Tovanel投屏")));
    ShowWindow(main.m_hWnd, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(main.m_hWnd));

    // -1 means no answer yet, 0 refused, 1 raised.
    std::atomic<int> answer{-1};
    // The request runs in its own thread because this one has to pump Qt while the request waits.
    // The thread is declared after what it captures, so it is joined before those objects go.
    std::jthread asker([&] {  // joined also when an assertion fails
        answer = RequestRaise(Unicode2Utf8Str(first.GetMutexName()), "MainClsTovanel", "Tovanel投屏", testsupport::CeilingMs()) ? 1 : 0;
    });
    // The answer and the restored window state may arrive in either order, so both are awaited.
    ASSERT_TRUE(PumpUntil([&] { return answer != -1 && !IsIconic(main.m_hWnd); }));
    asker.join();
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(IsWindowVisible(main.m_hWnd));
    EXPECT_EQ(GetForegroundWindow(), main.m_hWnd);

    // A title that matches nothing is answered "not found" until the wait ends.
    EXPECT_FALSE(RequestRaise(Unicode2Utf8Str(first.GetMutexName()), "MainClsTovanel", "other", 0));
}

TEST(CopyDataCmdTest, TheRecordCarriesItsTextInlineAndChecksIt) {
    SetupQt();
    CopyDataCmd cmd;
    EXPECT_EQ(cmd.nCmd, -1);
    EXPECT_EQ(cmd.GetText(), L"");
    EXPECT_TRUE(cmd.SetText(L"adStatus('播放')"));
    EXPECT_EQ(cmd.GetText(), L"adStatus('播放')");
    EXPECT_FALSE(cmd.SetText(std::wstring(300, L'x')));  // cut, and said so
    // 259 units fit because index 259 is kept for the closing zero.
    EXPECT_EQ(cmd.GetText().size(), 259u);
    EXPECT_TRUE(cmd.SetText(L"😀"));  // outside the basic plane: two code units
    EXPECT_EQ(cmd.nTextLen, 2u);
    EXPECT_EQ(cmd.GetText(), L"😀");

    // A forged record with an out-of-range or unterminated length reads as empty.
    CopyDataCmd forged;
    forged.nTextLen = 5000;
    EXPECT_EQ(forged.GetText(), L"");
    for (auto& c : forged.szText) c = u'A';
    // This length is within range, so it is the missing zero at index 259 that makes the text read
    // as empty.
    forged.nTextLen = 259;
    forged.szText[259] = u'B';
    EXPECT_EQ(forged.GetText(), L"");

    RecordingWindow receiver;
    ASSERT_TRUE(receiver.Create(TopLevel()));
    std::wstring got;
    int command = 0;
    receiver.handlers[WM_COPYDATA] = [&](WPARAM, LPARAM lp, BOOL&) -> LRESULT {
        const CopyDataCmd* in = GetCopyDataCmd(lp);
        // The 0 returned for a payload that is no record is what makes the last send below report
        // false.
        if (!in) return 0;
        command = in->nCmd;
        got = in->GetText();
        return 1;
    };
    CopyDataCmd out;
    out.nCmd = 20002;
    out.SetText(L"adStatus('ok')");
    EXPECT_FALSE(SendCopyDataCmd(&out, nullptr, 0));
    EXPECT_EQ(receiver.Count(WM_COPYDATA), 0u);
    EXPECT_TRUE(SendCopyDataCmd(&out, receiver.m_hWnd, 0));
    EXPECT_EQ(command, 20002);
    EXPECT_EQ(got, L"adStatus('ok')");
    // A payload of another size is not taken for the record.
    char small[16] = {};
    EXPECT_FALSE(SendCopyData(small, sizeof(small), receiver.m_hWnd, 0));
}

}  // namespace

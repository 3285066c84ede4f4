// The start-up animation channel against real child processes: the stand-in
// animation (tools/loadingpeer), which records what it reads, and the real
// animation program (Qt offscreen here).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/startup/CLoadingAnimation.h"
#include "foundation/text/StringConvert.h"
#include "platform/DebugOutput.h"
#include "platform/LocalSocket.h"
#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

namespace {

using testsupport::BinDir;
using testsupport::ReadBytes;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WidePath;

constexpr DWORD kGenerous = 60000;  // bounds only a hang

// True once the process has ended (a zombie counts), waiting up to ms.
bool WaitProcessEnded(pid_t pid, int ms) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    close(fd);
    return r > 0;
}

bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Captures the debugger lines for the life of the object.
class DebugLines {
public:
    DebugLines() {
        DebugOutput::SetSink([this](const std::string& s) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += s;
        });
    }
    ~DebugLines() { DebugOutput::SetSink({}); }
    bool Has(const std::string& piece) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text.find(piece) != std::string::npos;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

class LoadingAnimationTest : public ::testing::Test {
protected:
    TempDir runtime{"tovanel-runtime"};
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.str()};
    TempDir work{"tovanel-loading"};
    std::filesystem::path record = work.path() / "record";
    ScopedEnv recordEnv{"TOVANEL_LOADINGPEER_RECORD", record.string()};

    static std::wstring Peer() { return WidePath(BinDir() / "loadingpeer"); }
};

TEST_F(LoadingAnimationTest, StartUpSendsTheExactByteStreamToTheAnimation) {
    ScopedEnv mode("TOVANEL_LOADINGPEER_MODE", "greet");
    CLoadingAnimation channel;
    channel.SetProgramPath(Peer());
    channel.SetGreetingTimeout(kGenerous);
    channel.SetExitTimeout(kGenerous);
    ASSERT_EQ(channel.Start(L"loading_uires"), CHILD_START_OK);
    ASSERT_TRUE(channel.IsGreeted());
    const pid_t child = channel.GetProcessId();

    channel.SendState("加载中...");
    channel.SendProgress(30);
    channel.SendProgress(60);
    channel.SendProgress(80);
    channel.SendProgress(100);
    channel.SendExit();

    EXPECT_EQ(ReadBytes(record), "state:加载中...\nprogress:30\nprogress:60\nprogress:80\nprogress:100\nexit:\n");
    const std::string args = "--pipename" + std::string(1, '\0') + channel.GetSocketPath() + '\0' + "--pid" + '\0' +
                             std::to_string(getpid()) + '\0' + "--resoure_dir" + '\0' + "loading_uires" + '\0';
    EXPECT_EQ(ReadBytes(record.string() + ".args"), args);
    EXPECT_EQ(channel.GetProcessId(), 0);
    EXPECT_FALSE(ProcessExists(child));
    // After the exit nothing more is written, and nothing breaks.
    channel.SendProgress(10);
    EXPECT_EQ(ReadBytes(record).size(), std::string("state:加载中...\nprogress:30\nprogress:60\nprogress:80\nprogress:100\nexit:\n").size());
}

TEST_F(LoadingAnimationTest, ProgressIsClampedAndTheSocketIsPrivateAndRandom) {
    ScopedEnv mode("TOVANEL_LOADINGPEER_MODE", "greet");
    std::string firstPath;
    {
        CLoadingAnimation channel;
        CLoadingAnimation other;
        const std::string path = channel.GetSocketPath();
        firstPath = path;
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(std::filesystem::path(path).parent_path(), runtime.path());
        EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                                     std::regex("Tovanel-[0-9a-f]{32}")))
            << path;
        EXPECT_NE(other.GetSocketPath(), path);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());

        channel.SetProgramPath(Peer());
        channel.SetGreetingTimeout(kGenerous);
        channel.SetExitTimeout(kGenerous);
        ASSERT_EQ(channel.Start(L"loading_uires"), CHILD_START_OK);
        ASSERT_TRUE(channel.IsGreeted());
        for (int value : {-5, 0, 100, 101, 250, 7}) channel.SendProgress(value);
        channel.SendExit();
        EXPECT_EQ(ReadBytes(record), "progress:0\nprogress:0\nprogress:100\nprogress:100\nprogress:100\nprogress:7\nexit:\n");
    }
    EXPECT_FALSE(std::filesystem::exists(firstPath));  // removed with the channel
}

TEST_F(LoadingAnimationTest, WrongOrSilentGreetingEndsTheAnimationAfterTheBound) {
    for (const char* how : {"silent", "greet-newline"}) {
        SCOPED_TRACE(how);
        ScopedEnv mode("TOVANEL_LOADINGPEER_MODE", how);
        std::filesystem::remove(record);
        CLoadingAnimation channel;
        channel.SetProgramPath(Peer());
        channel.SetGreetingTimeout(1500);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(channel.Start(L"loading_uires"), CHILD_START_OK);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
        EXPECT_FALSE(channel.IsGreeted());
        const pid_t child = channel.GetProcessId();
        ASSERT_GT(child, 0);
        EXPECT_TRUE(WaitProcessEnded(child, testsupport::CeilingMs(30000))) << "the animation still runs after the bound";

        // Start-up goes on: lines go nowhere, the exit returns.
        channel.SendState("加载中...");
        channel.SendProgress(30);
        channel.SendExit();
        EXPECT_EQ(ReadBytes(record), "");
        EXPECT_FALSE(ProcessExists(child));
    }
}

TEST_F(LoadingAnimationTest, AnAnimationThatNeverExitsDoesNotHoldStartUp) {
    ScopedEnv mode("TOVANEL_LOADINGPEER_MODE", "never-exit");
    DebugLines debug;
    CLoadingAnimation channel;
    channel.SetProgramPath(Peer());
    channel.SetGreetingTimeout(kGenerous);
    // The bound runs out (the animation never exits); within it the
    // animation reads and records the exit line, which takes a woken reader
    // a moment on a busy machine.
    channel.SetExitTimeout(testsupport::CeilingMs(2000));
    ASSERT_EQ(channel.Start(L"loading_uires"), CHILD_START_OK);
    ASSERT_TRUE(channel.IsGreeted());
    const pid_t child = channel.GetProcessId();
    channel.SendProgress(100);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadBytes(record) == "progress:100\n"; }));
    channel.SendExit();
    EXPECT_TRUE(debug.Has("等待启动动画退出"));
    EXPECT_TRUE(debug.Has("启动动画未按时退出"));
    EXPECT_FALSE(debug.Has("动画退出成功"));
    EXPECT_FALSE(ProcessExists(child));  // ended and reaped by the channel
    EXPECT_EQ(ReadBytes(record), "progress:100\nexit:\n");
}

TEST_F(LoadingAnimationTest, OnlyTheStartedChildMayGreet) {
    ScopedEnv mode("TOVANEL_LOADINGPEER_MODE", "greet");
    CLoadingAnimation channel;
    // Another program of the same user reaches the socket first and greets.
    const int impostor = platform::LocalSocketConnect(channel.GetSocketPath(), SOCK_STREAM);
    ASSERT_GE(impostor, 0);
    ASSERT_EQ(send(impostor, "hello", 5, MSG_NOSIGNAL), 5);

    channel.SetProgramPath(Peer());
    channel.SetGreetingTimeout(kGenerous);
    channel.SetExitTimeout(kGenerous);
    ASSERT_EQ(channel.Start(L"loading_uires"), CHILD_START_OK);
    ASSERT_TRUE(channel.IsGreeted());
    channel.SendProgress(30);
    channel.SendExit();
    EXPECT_EQ(ReadBytes(record), "progress:30\nexit:\n");
    // The impostor was dropped without a byte (end of stream, or a reset for
    // the greeting nobody read).
    char byte = 0;
    EXPECT_LE(recv(impostor, &byte, 1, 0), 0);
    close(impostor);
}

TEST_F(LoadingAnimationTest, AMissingOrUnstartableProgramIsReportedAndStartUpGoesOn) {
    std::ofstream(work.path() / "not-executable") << "#!/bin/sh\n";
    const struct {
        std::filesystem::path program;
        int result;
    } cases[] = {
        {work.path() / "VaVeruvOvoviza", CHILD_START_NOT_FOUND},
        {work.path() / "not-executable", CHILD_START_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        CLoadingAnimation channel;
        channel.SetProgramPath(WidePath(c.program));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(channel.Start(L"loading_uires"), c.result);
        EXPECT_FALSE(channel.IsGreeted());
        EXPECT_EQ(channel.GetProcessId(), 0);
        channel.SendState("加载中...");
        channel.SendProgress(30);
        channel.SendExit();
        // No greeting wait for a program that never started.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kGenerous / 1000));
    }
}

TEST_F(LoadingAnimationTest, TheRealAnimationProgramGreetsShowsTheLinesAndEndsOnExit) {
    DebugLines debug;
    CLoadingAnimation channel;
    EXPECT_TRUE(std::filesystem::equivalent(Unicode2Utf8Str(CLoadingAnimation::DefaultProgramPath()),
                                            BinDir() / "VaVeruvOvoviza"));
    channel.SetGreetingTimeout(kGenerous);
    channel.SetExitTimeout(kGenerous);
    ASSERT_EQ(channel.Start(L"loading_uires"), CHILD_START_OK);
    ASSERT_TRUE(channel.IsGreeted());
    const pid_t child = channel.GetProcessId();
    channel.SendState("加载中...");
    channel.SendProgress(30);
    channel.SendProgress(60);
    channel.SendProgress(80);
    channel.SendProgress(100);
    channel.SendExit();
    EXPECT_TRUE(debug.Has("动画退出成功"));  // it ended by itself on "exit:"
    EXPECT_FALSE(ProcessExists(child));
}

// A channel in a process of its own (loadingpeer host) that is then killed:
// the animation goes with it. The real animation would also leave when its
// socket closes; the stand-in that never exits shows the parent-death tie alone.
TEST_F(LoadingAnimationTest, AKilledProgramLeavesNoAnimationRunning) {
    ScopedEnv mode("TOVANEL_LOADINGPEER_MODE", "never-exit");
    for (const char* animation : {"VaVeruvOvoviza", "loadingpeer"}) {
        SCOPED_TRACE(animation);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        platform::SpawnedProcess host;
        platform::SpawnStdio stdio;
        stdio.out = out[1];
        ASSERT_EQ(host.Spawn({(BinDir() / "loadingpeer").string(), "host", (BinDir() / animation).string()}, stdio), 0);
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;  // printed once greeted (or its bound passed)
        close(out[0]);
        int child = 0, greeted = 0, result = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "child %d greeted %d result %d", &child, &greeted, &result), 3) << line;
        ASSERT_EQ(result, 0);
        ASSERT_GT(child, 0);
        EXPECT_EQ(greeted, 1);
        EXPECT_TRUE(ProcessExists(child));

        ASSERT_TRUE(host.Kill());
        EXPECT_TRUE(host.WaitExit(30000, nullptr));
        const bool ended = WaitProcessEnded(child, testsupport::CeilingMs(30000));
        if (!ended) kill(child, SIGKILL);  // leave nothing behind even when failing
        EXPECT_TRUE(ended) << "the animation outlived the killed program";
    }
}

}  // namespace

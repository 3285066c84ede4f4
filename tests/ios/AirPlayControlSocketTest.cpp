// The AirPlay stand-in driven from outside the process through its control
// socket: the iPhone program brings a phone whose pictures the receiver's
// session decodes; bad requests are answered, oversized payloads cut the
// connection, and peers of another user are not served.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "AirPlaySimClient.h"
#include "IosTestSupport.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplay/AirPlayServerManager.h"
#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"
#include "support/Waits.h"

using namespace iostest;

namespace {

// Runs a receiver inside the test process and drives its simulated phones through a Unix socket
// opened by the already loaded library. The fixture loads the library, starts the socket, then
// starts the receiver with the page as listener. Requests then arrive from a child program, from a
// client object or from a forked process under another user id. Their effects are read back from
// the replies, the page's event log and the decoded frames, which are matched by session id.
const int kWait = testsupport::CeilingMs();

// RTLD_NOLOAD only finds a library that is already mapped, so Sim() has to run first; otherwise
// this returns false. The dlclose gives back just the reference taken here, and the earlier load
// keeps the function pointer valid for the call.
bool StartControl(const std::string& name) {
    const std::string path = (testsupport::BinDir() / IOS::AirPlayLibrary::kFileName).string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    auto start = reinterpret_cast<bool (*)(const char*)>(dlsym(handle, "ZvSim_StartControl"));
    dlclose(handle);
    return start && start(name.c_str());
}

class AirPlayControlSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = Sim();
        ASSERT_NE(sim, nullptr) << IOS::AirPlayLibrary::Instance().LoadError();
        // The process id keeps test processes running side by side off each other's socket.
        name = "tovanel-airplay-test-" + std::to_string(getpid());
        ASSERT_TRUE(StartControl(name));
        receiver = std::make_unique<IOS::AirPlayServerManager>();
        receiver->SetListener(&page);
        ASSERT_EQ(receiver->StartServer("Tovanel", 1920, 1080, 5), 0);
    }
    void TearDown() override {
        receiver->StopServer();
        // The library stops in the background, so its end is awaited before the frames and the
        // receiver go.
        EXPECT_TRUE(receiver->IsServerStopped(kWait));
        page.CloseFrames();
        receiver.reset();
    }

    IZvSimController* sim = nullptr;
    std::string name;
    TestPage page;
    std::unique_ptr<IOS::AirPlayServerManager> receiver;
};

TEST_F(AirPlayControlSocketTest, TheIPhoneProgramMirrorsPicturesUntilItsInputCloses) {
    int in[2], out[2];
    // Without O_CLOEXEC the child would inherit the write end of its own input and never see it
    // close.
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    platform::SpawnedProcess phone;
    platform::SpawnStdio stdio;
    stdio.in = in[0];
    stdio.out = out[1];
    ASSERT_EQ(phone.Spawn({(testsupport::BinDir() / "airplaysim").string(), "--socket", name, "--key", "k1", "--name",
                           "iPhone 13 mini", "--size", "160x96", "--frames", "12", "--fps", "50"},
                          stdio),
              0);
    close(in[0]);
    close(out[1]);
    // Closing the input asks the phone to finish; it is killed only if it has not exited within
    // the wait. This also covers an assertion that returns early.
    testsupport::AtScopeEnd guard([&] {
        close(in[1]);
        close(out[0]);
        if (!phone.WaitExit(kWait, nullptr)) phone.Kill();
    });

    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (const auto& e : page.log.Events())
            if (e.rfind("start:", 0) == 0) return true;
        return false;
    }));
    int id = 0;
    // The id starts after the six characters of "start:", and atoi stops at the next colon:
    // "start:7:iPhone 13 mini" gives 7.
    for (const auto& e : page.log.Events())
        if (e.rfind("start:", 0) == 0) id = std::atoi(e.c_str() + 6);
    EXPECT_TRUE(page.log.Count("start:" + std::to_string(id) + ":iPhone 13 mini") == 1);
    TestFrame* frame = page.Frame(id);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->videoFrames.WaitFrames(12, kWait));
    const auto frames = frame->videoFrames.Frames();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(frames[i].counter, i);
        EXPECT_EQ(frames[i].width, 160);
    }
    // Its input closed: the phone ends mirroring.
    close(in[1]);
    // The guard closes in[1] again at scope end; -1 keeps it from closing a descriptor that has
    // since been given the same number.
    in[1] = -1;
    EXPECT_TRUE(page.log.WaitFor("end:" + std::to_string(id), kWait));
    int status = 0;
    ASSERT_TRUE(phone.WaitExit(kWait, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(AirPlayControlSocketTest, BadRequestsAreAnsweredAndOversizedPayloadsEndTheConnection) {
    AirPlaySimClient client;
    ASSERT_TRUE(client.Open(AirPlaySimClient::SocketPath(name), kWait));
    EXPECT_EQ(client.Request("running"), "ok 1");
    // Malformed requests are told apart from well-formed ones naming an unknown session, which are
    // refused. Asking for the state of an unknown id is no error. All six go over one connection,
    // so none of them may end it.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {"dance", "err bad request"},
        {"videosize x y z", "err bad request"},
        {"videosize 999 100 100", "err refused"},
        {"stop 999", "err refused"},
        {"state 999", "ok unknown"},
        {"connect", "err bad request"},
    };
    for (const auto& c : cases) EXPECT_EQ(client.Request(c.request), c.reply) << c.request;
    const int id = client.Connect("k2", "iPhone SE");
    ASSERT_GT(id, 0);
    EXPECT_EQ(client.State(id), "active");
    // The session still answers after the errors above.
    EXPECT_TRUE(client.VideoSize(id, 160, 96));
    EXPECT_EQ(client.Request("video " + std::to_string(id) + " 0 99999999999"), "err bad request");
    EXPECT_EQ(client.Request("running"), "") << "the connection is closed";
    // A new connection is served again.
    ASSERT_TRUE(client.Open(AirPlaySimClient::SocketPath(name), kWait));
    // The phone was made over the connection that was cut, yet it can still be stopped by id from
    // the new one.
    EXPECT_TRUE(client.Stop(id));
    EXPECT_TRUE(page.log.WaitFor("end:" + std::to_string(id), kWait));
}

TEST_F(AirPlayControlSocketTest, PeersOfAnotherUserAreNotServed) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string path = AirPlaySimClient::SocketPath(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, because the copy below includes the terminating zero.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is changed first, since a process that has given up root may no longer change it.
    // The exit code carries the result: 0 not served, 1 answered, 3 could not switch user.
    if (child == 0) {
        // As nobody (plain system calls only: other threads of this process
        // may have held locks at the fork): either the socket refuses the
        // connection or nothing answers.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(0);
        // MSG_NOSIGNAL turns a connection already closed by the peer into an error return; a
        // SIGPIPE would kill the child and fail the WIFEXITED check.
        if (send(fd, "running\n", 8, MSG_NOSIGNAL) != 8) _exit(0);
        char reply[16];
        _exit(recv(fd, reply, sizeof reply, 0) <= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/process/CChildProcess.h"
#include "foundation/process/CNamedPipe.h"
#include "foundation/text/StringConvert.h"
#include "platform/LocalSocket.h"
#include "support/TempDir.h"
#include "support/Waits.h"

using namespace std::chrono_literals;

namespace {

const std::wstring kName = L"\\\\.\\pipe\\Tovanel";
constexpr DWORD kOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE;
constexpr DWORD kPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;

// Every test gets a runtime folder of its own.
struct RuntimeFolder {
    testsupport::TempDir dir{"tovanel-run"};
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", dir.str()};
    std::string SocketPath() const { return dir.str() + "/Tovanel"; }
};

HANDLE CreatePipe(CNamedPipe& pipe) { return pipe.Create(kName, kOpenMode, kPipeMode, 1, 10240, 10240, 0, nullptr); }

}  // namespace

TEST(NamedPipe, MapsPipeNamesIntoTheRuntimeFolder) {
    RuntimeFolder run;
    EXPECT_EQ(platform::LocalSocketPath(kName), run.SocketPath());
    EXPECT_EQ(platform::LocalSocketPath(L"\\\\.\\pipe\\a b/../c"), run.dir.str() + "/c");
    EXPECT_EQ(platform::LocalSocketPath(L"\\\\.\\pipe\\投屏"), run.dir.str() + "/__");
    EXPECT_EQ(platform::LocalSocketPath(L"\\\\.\\pipe\\.."), "");
    EXPECT_EQ(platform::LocalSocketPath(L"\\\\.\\pipe\\"), "");
}

TEST(NamedPipe, ClientTalksThroughThePipeHandle) {
    RuntimeFolder run;
    CNamedPipe pipe;
    ASSERT_NE(CreatePipe(pipe), INVALID_HANDLE_VALUE);
    struct stat st {};
    ASSERT_EQ(stat(run.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The client connects and greets before the server looks: a server that
    // only peeks at its handle still finds the greeting.
    const int client = platform::LocalSocketConnect(run.SocketPath(), SOCK_STREAM);
    ASSERT_GE(client, 0);
    ASSERT_EQ(write(client, "hello", 5), 5);

    char peek[1024] = {};
    DWORD read = 0, avail = 0;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return PeekNamedPipe(pipe.GetHandle(), peek, sizeof(peek), &read, &avail, nullptr) && avail >= 5;
    }));
    EXPECT_EQ(avail, 5u);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(std::string(peek, read), "hello");
    EXPECT_EQ(pipe.WaitConnect(0), pipe.GetHandle()) << "already connected: at once";

    char got[8];
    ASSERT_TRUE(ReadFile(pipe.GetHandle(), got, 5, &read, nullptr));
    EXPECT_EQ(std::string(got, read), "hello");
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(pipe.GetHandle(), "progress:30\n", 12, &written, nullptr));
    EXPECT_EQ(written, 12u);
    char line[32];
    EXPECT_EQ(::read(client, line, sizeof(line)), 12);

    // The client going away reads as a broken pipe, and writing does not kill us.
    close(client);
    EXPECT_FALSE(ReadFile(pipe.GetHandle(), got, sizeof(got), &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE_CODE);
    bool writeFailed = false;
    for (int i = 0; i < 10 && !writeFailed; ++i) writeFailed = !WriteFile(pipe.GetHandle(), "x", 1, &written, nullptr);
    EXPECT_TRUE(writeFailed);

    pipe.Close();
    EXPECT_FALSE(std::filesystem::exists(run.SocketPath())) << "Close removes the socket file";
}

TEST(NamedPipe, WaitConnectTimesOutWithoutAClient) {
    RuntimeFolder run;
    CNamedPipe pipe;
    ASSERT_NE(CreatePipe(pipe), INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pipe.WaitConnect(50), INVALID_HANDLE_VALUE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
    pipe.Close();

    CNamedPipe failed;  // never created: nothing to wait for, nothing to close
    EXPECT_EQ(failed.WaitConnect(1000), INVALID_HANDLE_VALUE);
    failed.Close();
}

TEST(NamedPipe, NameHeldByALiveServerFailsButADeadOnesFileIsReplaced) {
    RuntimeFolder run;
    CNamedPipe first;
    ASSERT_NE(CreatePipe(first), INVALID_HANDLE_VALUE);
    CNamedPipe second;
    EXPECT_EQ(CreatePipe(second), INVALID_HANDLE_VALUE);
    second.Close();
    EXPECT_TRUE(std::filesystem::exists(run.SocketPath())) << "the failed second server leaves the first one's file";
    first.Close();

    // A crashed run leaves a socket file nobody listens on.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, run.SocketPath().c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(stale);
    CNamedPipe again;
    EXPECT_NE(CreatePipe(again), INVALID_HANDLE_VALUE);
    again.Close();
}

TEST(NamedPipe, ClientsOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    RuntimeFolder run;
    CNamedPipe pipe;
    ASSERT_NE(CreatePipe(pipe), INVALID_HANDLE_VALUE);
    // Open the folder and the file up as if another user got in before the
    // permissions were set: the peer check must still turn the client away.
    chmod(run.dir.str().c_str(), 0711);
    chmod(run.SocketPath().c_str(), 0666);
    CChildProcess other;
    ASSERT_EQ(other.StartProcess(Utf82UnicodeStr((testsupport::BinDir() / "testchild").string()),
                                 {L"connect-as", L"65534", Utf82UnicodeStr(run.SocketPath()), L"hello"}, true),
              0);
    // The client has connected and written once it has ended: its connection
    // waits in the queue when the server looks.
    DWORD code = 99;
    EXPECT_TRUE(other.WaitFor(testsupport::CeilingMs(), &code));
    EXPECT_EQ(code, 0u) << "the other user's client did reach the socket";
    EXPECT_EQ(pipe.WaitConnect(1000), INVALID_HANDLE_VALUE);

    // A client of our own user is still taken afterwards.
    const int client = platform::LocalSocketConnect(run.SocketPath(), SOCK_STREAM);
    ASSERT_GE(client, 0);
    EXPECT_NE(pipe.WaitConnect(testsupport::CeilingMs()), INVALID_HANDLE_VALUE);
    close(client);
    pipe.Close();
}

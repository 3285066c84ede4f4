// The private local-socket server shared by the single-instance raise, the
// test driver and the AirPlay stand-in's control socket: its socket file,
// stopping while a peer idles on an open connection, a file left by a dead
// server, a live server's path, a restart; and the per-connection reader.
// The runtime folder is used only when it is ours and closed to others.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/LocalSocket.h"
#include "platform/PeerStream.h"
#include "platform/RuntimeFolder.h"
#include "platform/UniqueFd.h"
#include "platform/UserSocketListener.h"
#include "platform/WakePipe.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

// Answers every line with "<tag> <line>".
platform::UserSocketListener::Serve Echo(const std::string& tag) {
    return [tag](int peer, int wake) {
        platform::PeerReader reader(peer, wake);
        std::string line;
        while (reader.Line(line, 256))
            if (!platform::PeerSendAll(peer, tag + " " + line + "\n")) return;
    };
}

// One request on a connected client; "" when no answer comes.
std::string Ask(int fd, const std::string& line) {
    if (!platform::PeerSendAll(fd, line + "\n")) return {};
    platform::PeerReader reader(fd, -1, testsupport::CeilingMs());
    std::string answer;
    return reader.Line(answer, 256) ? answer : std::string();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

TEST(UserSocketListenerTest, ServesAPrivateSocketAndStopsWhileAPeerIdlesOnItsConnection) {
    testsupport::TempDir dir{"tovanel-listener"};
    const std::string path = dir.str() + "/driver.sock";
    platform::UserSocketListener listener;
    ASSERT_TRUE(listener.Start(path, Echo("one")));
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    UniqueFd idle(platform::LocalSocketConnect(path, SOCK_STREAM));
    ASSERT_TRUE(idle.ok());
    ASSERT_EQ(Ask(idle.get(), "hello"), "one hello");
    // The peer keeps its connection open and says nothing more: the server is
    // waiting in its read, and Stop still ends it.
    listener.Stop();
    EXPECT_FALSE(listener.IsRunning());
    EXPECT_FALSE(Exists(path));
    char c;
    EXPECT_EQ(recv(idle.get(), &c, 1, 0), 0) << "the server closed the idle connection";

    // Started again on the same path, it serves again.
    ASSERT_TRUE(listener.Start(path, Echo("two")));
    UniqueFd again(platform::LocalSocketConnect(path, SOCK_STREAM));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(Ask(again.get(), "back"), "two back");
}

// Under the most open umask the socket file is still private, and it is so
// from its creation: no change of mode follows (a window in which another
// user could connect).
TEST(UserSocketListenerTest, TheSocketFileIsPrivateFromItsCreation) {
    testsupport::TempDir dir{"tovanel-listener"};
    const std::string path = dir.str() + "/driver.sock";
    UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.ok());
    ASSERT_GE(inotify_add_watch(watch.get(), dir.str().c_str(), IN_CREATE | IN_ATTRIB), 0);
    const mode_t old = umask(0);
    platform::UserSocketListener listener;
    const bool started = listener.Start(path, Echo("x"));
    umask(old);
    ASSERT_TRUE(started);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    alignas(inotify_event) char buf[4096];
    const ssize_t n = read(watch.get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    std::vector<uint32_t> masks;
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len && std::string(e->name) == "driver.sock") masks.push_back(e->mask);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    EXPECT_EQ(masks, std::vector<uint32_t>{IN_CREATE});
}

TEST(RuntimeFolderTest, XdgRuntimeDirIsUsedOnlyWhenOursAndClosed) {
    testsupport::TempDir dir{"tovanel-runtime"};
    const std::string fallback = "/tmp/tovanel-" + std::to_string(geteuid());
    const bool fallbackExisted = Exists(fallback);
    const std::string closed = dir.str() + "/closed", open = dir.str() + "/open", link = dir.str() + "/link",
                      file = dir.str() + "/file", others = dir.str() + "/others";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(symlink(closed.c_str(), link.c_str()), 0);
    close(creat(file.c_str(), 0600));
    ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string value;
        bool used;
    } cases[] = {
        {closed, true}, {link, true}, {open, false}, {file, false}, {dir.str() + "/absent", false}, {"relative", false},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", c.value};
        EXPECT_EQ(platform::UserRuntimeFolder(), c.used ? c.value : fallback) << c.value;
    }
    if (root) {
        testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", others};
        EXPECT_EQ(platform::UserRuntimeFolder(), fallback) << "a folder of another user";
    }
    if (!fallbackExisted) rmdir(fallback.c_str());
}

TEST(UserSocketListenerTest, AFileLeftByADeadServerIsReplacedButALiveServersPathIsRefused) {
    testsupport::TempDir dir{"tovanel-listener"};
    const std::string path = dir.str() + "/raise.sock";
    {
        // A server that died without removing its socket file.
        UniqueFd dead(socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(dead.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ASSERT_TRUE(Exists(path));
    platform::UserSocketListener first;
    ASSERT_TRUE(first.Start(path, Echo("first")));

    platform::UserSocketListener second;
    EXPECT_FALSE(second.Start(path, Echo("second")));
    second.Stop();
    ASSERT_TRUE(Exists(path)) << "a refused server leaves the live one's file alone";
    UniqueFd client(platform::LocalSocketConnect(path, SOCK_STREAM));
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(Ask(client.get(), "who"), "first who");
}

TEST(PeerReaderTest, ReadsLinesAndPayloadsAndGivesUpOnLongLinesWakesAndSilence) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd ours(pair[0]), theirs(pair[1]);
    WakePipe wake;
    platform::PeerReader reader(ours.get(), wake.ReadFd(), testsupport::CeilingMs());

    // Requests that arrive together are read one after another.
    ASSERT_TRUE(platform::PeerSendAll(theirs.get(), std::string("a\n\nvideo 3\n\x01\x00\x02", 14)));
    std::string line;
    ASSERT_TRUE(reader.Line(line, 8));
    EXPECT_EQ(line, "a");
    ASSERT_TRUE(reader.Line(line, 8));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(reader.Line(line, 8));
    EXPECT_EQ(line, "video 3");
    std::vector<uint8_t> payload;
    ASSERT_TRUE(reader.Bytes(3, payload));
    EXPECT_EQ(payload, (std::vector<uint8_t>{1, 0, 2}));

    // A line may be as long as the limit, not longer.
    ASSERT_TRUE(platform::PeerSendAll(theirs.get(), "12345678\n"));
    ASSERT_TRUE(reader.Line(line, 8));
    EXPECT_EQ(line, "12345678");
    ASSERT_TRUE(platform::PeerSendAll(theirs.get(), "123456789"));
    EXPECT_FALSE(reader.Line(line, 8));

    // The peer stays open and silent: a wake ends the wait, and so does the
    // idle limit (short here: it is meant to run out).
    wake.Signal();
    EXPECT_FALSE(platform::PeerReader(ours.get(), wake.ReadFd()).Bytes(1, payload));
    wake.Drain();
    EXPECT_FALSE(platform::PeerReader(ours.get(), -1, 50).Bytes(1, payload));
}

}  // namespace

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/CTcpSocket.h"
#include "support/Waits.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

uint16_t PortOf(const CTcpSocket& s) { return ntohs(s.GetLocalAddr().sin_port); }

// A connected pair over loopback; closes whatever is still open at the end.
struct TcpPair {
    CTcpSocket listener;
    CTcpSocket client;
    CTcpSocket server;

    TcpPair() {
        listener = CTcpSocket::Listen(kLoopback, 0, 4);
        client = CTcpSocket::Connect(kLoopback, PortOf(listener));
        server = listener.Accept();
    }
    ~TcpPair() {
        for (CTcpSocket* s : {&listener, &client, &server})
            if (s->IsValid()) s->Close();
    }
    void CloseClient() {
        client.Close();
        client = CTcpSocket();
    }
};

// Waits until the socket holds at least `bytes` unread bytes: a send on
// loopback may be delivered a little later on a busy machine.
bool WaitUntilReadable(const CTcpSocket& s, int bytes) {
    return testsupport::WaitUntil([&] {
        int waiting = 0;
        return ioctl(SocketFd(s.GetHandle()), FIONREAD, &waiting) == 0 && waiting >= bytes;
    });
}

bool IsCloseOnExec(const CTcpSocket& s) {
    const int flags = fcntl(SocketFd(s.GetHandle()), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

}  // namespace

TEST(TcpSocket, ConnectsOverLoopbackAndReportsBothAddresses) {
    CTcpSocket::Startup();
    TcpPair p;
    ASSERT_TRUE(p.listener.IsValid());
    ASSERT_TRUE(p.client.IsValid());
    ASSERT_TRUE(p.server.IsValid());
    EXPECT_NE(PortOf(p.listener), 0);

    const sockaddr_in peer = p.server.GetPeerAddr();
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), kLoopback);
    EXPECT_EQ(peer.sin_port, p.client.GetLocalAddr().sin_port);

    const char msg[] = "hello phone";
    EXPECT_EQ(p.client.Send(msg, sizeof(msg)), static_cast<int>(sizeof(msg)));
    char got[sizeof(msg)] = {};
    EXPECT_EQ(p.server.RecvAll(got, sizeof(got)), static_cast<int>(sizeof(got)));
    EXPECT_STREQ(got, msg);

    // Children must never inherit any of them (adb would keep the listener alive).
    EXPECT_TRUE(IsCloseOnExec(p.listener));
    EXPECT_TRUE(IsCloseOnExec(p.client));
    EXPECT_TRUE(IsCloseOnExec(p.server));
    CTcpSocket::Cleanup();
}

TEST(TcpSocket, BehavesAsAPlainValue) {
    TcpPair p;
    {
        CTcpSocket copy = p.client;  // destroying a copy must not close the socket
        EXPECT_TRUE(copy == p.client);
    }
    const char byte = 'x';
    EXPECT_EQ(p.client.SendAll(&byte, 1), 1);
    char got = 0;
    EXPECT_EQ(p.server.Recv(&got, 1), 1);
    EXPECT_EQ(got, 'x');

    // Ordered as unsigned numbers: the invalid value sorts last.
    EXPECT_TRUE(p.client < CTcpSocket());
    std::map<CTcpSocket, int> byPeer{{p.client, 1}, {p.server, 2}};
    EXPECT_EQ(byPeer.at(p.server), 2);

    CTcpSocket none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetHandle(), INVALID_SOCKET);
    EXPECT_FALSE(none.Close());

    CTcpSocket closed = p.client;
    EXPECT_TRUE(closed.Close());
    EXPECT_TRUE(closed.IsValid()) << "the value keeps its handle after Close";
    p.client = CTcpSocket();
}

TEST(TcpSocket, ListenIsExclusiveAndConnectFailsWithoutListener) {
    CTcpSocket first = CTcpSocket::Listen(kLoopback, 0, 3);
    ASSERT_TRUE(first.IsValid());
    const uint16_t port = PortOf(first);
    EXPECT_FALSE(CTcpSocket::Listen(kLoopback, port, 3).IsValid());
    EXPECT_FALSE(CTcpSocket::Listen(0, port, 3).IsValid()) << "every-interface bind overlaps the loopback listener";
    first.Close();

    // Once the listener is gone the port is free again, and nobody answers there.
    EXPECT_FALSE(CTcpSocket::Connect(kLoopback, port).IsValid());
    CTcpSocket again = CTcpSocket::Listen(kLoopback, port, 3);
    EXPECT_TRUE(again.IsValid());
    again.Close();
}

TEST(TcpSocket, ListenerPortIsFreeAgainAfterItsConnectionsClose) {
    // The server side closing first leaves TIME_WAIT entries on the port; a
    // restarted listener must still be able to take it back.
    uint16_t port = 0;
    {
        TcpPair p;
        port = PortOf(p.listener);
        p.server.Close();
        p.server = CTcpSocket();
        char b;
        EXPECT_EQ(p.client.Recv(&b, 1), 0);
    }
    CTcpSocket again = CTcpSocket::Listen(kLoopback, port, 3);
    EXPECT_TRUE(again.IsValid());
    if (again.IsValid()) again.Close();
}

TEST(TcpSocket, AcceptTimeoutWaitsForAClient) {
    CTcpSocket listener = CTcpSocket::Listen(kLoopback, 0, 3);
    ASSERT_TRUE(listener.IsValid());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener.AcceptTimeout(60).IsValid());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));

    CTcpSocket client = CTcpSocket::Connect(kLoopback, PortOf(listener));
    CTcpSocket accepted = listener.AcceptTimeout(testsupport::CeilingMs());
    EXPECT_TRUE(accepted.IsValid());
    EXPECT_TRUE(IsCloseOnExec(accepted));
    for (CTcpSocket* s : {&client, &accepted, &listener})
        if (s->IsValid()) s->Close();
}

// The owner's stop sequence: another thread shuts the socket down, the blocked
// call returns, the thread is joined, then the socket is closed.
TEST(TcpSocket, ShutdownFromAnotherThreadWakesEveryBlockingCall) {
    struct Case {
        const char* name;
        bool onListener;
        std::function<bool(CTcpSocket&)> blockedCallEnds;  // true when the result says "stop"
    };
    const std::vector<Case> cases = {
        {"Accept", true, [](CTcpSocket& s) { return !s.Accept().IsValid(); }},
        {"AcceptTimeout", true, [](CTcpSocket& s) { return !s.AcceptTimeout(600000).IsValid(); }},
        {"Recv", false, [](CTcpSocket& s) { char b[16]; return s.Recv(b, sizeof(b)) <= 0; }},
        {"RecvAll", false, [](CTcpSocket& s) { char b[16]; return s.RecvAll(b, sizeof(b)) < 16; }},
        {"RecvTimeout", false, [](CTcpSocket& s) { char b[16]; return s.RecvTimeout(b, sizeof(b), 600000) == -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPair p;
        CTcpSocket& target = c.onListener ? p.listener : p.server;
        std::promise<bool> ended;
        std::future<bool> result = ended.get_future();
        std::thread blocked([&] { ended.set_value(c.blockedCallEnds(target)); });
        // The call must still be blocked after a while; then the stop wakes it.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        CTcpSocket ownersCopy = target;
        EXPECT_TRUE(ownersCopy.Shutdown(SD_BOTH));
        ASSERT_EQ(result.wait_for(testsupport::Ceiling()), std::future_status::ready);
        blocked.join();
        EXPECT_TRUE(result.get());
    }
}

TEST(TcpSocket, RecvTimeoutCollectsExactlyTheLengthOrGivesUp) {
    char buf[8] = {};
    {
        TcpPair p;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(p.server.RecvTimeout(buf, 0, 600000), 0) << "nothing to read";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "no wait for a length of 0";
    }
    {
        // Bytes that trickle in within each wait are put together.
        TcpPair p;
        std::thread writer([&] {
            for (char c : std::string("ABCDEFGH")) {
                p.client.SendAll(&c, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        EXPECT_EQ(p.server.RecvTimeout(buf, 8, testsupport::CeilingMs()), 8);
        writer.join();
        EXPECT_EQ(std::string(buf, 8), "ABCDEFGH");
    }
    {
        // A part, then silence: a time-out (0), and the part has been consumed.
        TcpPair p;
        p.client.SendAll("abc", 3);
        ASSERT_TRUE(WaitUntilReadable(p.server, 3));
        EXPECT_EQ(p.server.RecvTimeout(buf, 8, 80), 0);
        p.client.SendAll("XYZ", 3);
        EXPECT_EQ(p.server.RecvTimeout(buf, 3, testsupport::CeilingMs()), 3);
        EXPECT_EQ(std::string(buf, 3), "XYZ");
    }
    {
        // The peer closed: readable with nothing waiting is an error, not a time-out.
        TcpPair p;
        p.client.SendAll("ab", 2);
        p.CloseClient();
        EXPECT_EQ(p.server.RecvTimeout(buf, 8, testsupport::CeilingMs()), -1);
    }
}

TEST(TcpSocket, RecvAllAssemblesPiecesAndReportsEarlyClose) {
    {
        TcpPair p;
        std::thread writer([&] {
            p.client.SendAll("12345", 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            p.client.SendAll("67890", 5);
        });
        char buf[10];
        EXPECT_EQ(p.server.RecvAll(buf, 10), 10);
        writer.join();
        EXPECT_EQ(std::string(buf, 10), "1234567890");
    }
    {
        TcpPair p;
        p.client.SendAll("1234", 4);
        p.CloseClient();
        char buf[10];
        EXPECT_EQ(p.server.RecvAll(buf, 10), 4) << "fewer bytes when the peer closed first";
        EXPECT_EQ(p.server.Recv(buf, 10), 0) << "then plain end of stream";
    }
}

TEST(TcpSocket, ReceiveTimeoutOptionEndsBlockingReceives) {
    TcpPair p;
    ASSERT_EQ(p.server.SetRecvTimeout(50), 0);
    char buf[4];
    EXPECT_EQ(p.server.Recv(buf, 4), -1);
    p.client.SendAll("ab", 2);
    ASSERT_TRUE(WaitUntilReadable(p.server, 2));
    EXPECT_EQ(p.server.RecvAll(buf, 4), -1) << "the time-out expiring half-way is an error";

    // 0 switches the limit off again.
    ASSERT_EQ(p.server.SetRecvTimeout(0), 0);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.client.SendAll("cd", 2);
    });
    EXPECT_EQ(p.server.RecvAll(buf, 2), 2);
    late.join();
    EXPECT_EQ(std::string(buf, 2), "cd");
}

TEST(TcpSocket, SendAllPushesLargeBuffersThroughASlowReader) {
    TcpPair p;
    EXPECT_EQ(p.client.SendAll(nullptr, 0), 0);

    // Far more than the socket buffers hold: send() takes it in parts.
    std::vector<unsigned char> data(16 * 1024 * 1024);
    std::iota(data.begin(), data.end(), 0);
    std::vector<unsigned char> got(data.size());
    std::thread reader([&] {
        size_t at = 0;
        while (at < got.size()) {
            const int n = p.server.Recv(got.data() + at, static_cast<int>(std::min<size_t>(got.size() - at, 65536)));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    });
    EXPECT_EQ(p.client.SendAll(data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    reader.join();
    EXPECT_TRUE(got == data);
}

TEST(TcpSocket, SendingToAClosedPeerFailsWithoutKillingTheProcess) {
    TcpPair p;
    p.server.Close();
    p.server = CTcpSocket();
    std::vector<char> chunk(65536, 'z');
    int result = 0;
    // The first sends may still be buffered; the reset then makes send fail
    // (with EPIPE, which must not raise SIGPIPE).
    for (int i = 0; i < 100 && result != -1; ++i) result = p.client.SendAll(chunk.data(), static_cast<unsigned>(chunk.size()));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(p.client.Send(chunk.data(), 10), -1);
}

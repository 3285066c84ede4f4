// Control channel latency: PushMsg of touch-move messages until their bytes
// arrive on the phone's end of a loopback connection. Prints p50/p99/max in
// microseconds at 1000 moves per second, single and in groups of four, with
// a phone that only reads and with one that also sends now and then, with
// Nagle's algorithm on (TCP_NODELAY cleared) and off (TCP_NODELAY set), each
// set on the control socket after the stream took it, three runs of each,
// and how many messages a burst loses to the 101-message queue limit while
// the phone does not read.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "android/control/AndroidPlayControlStream.h"
#include "foundation/net/CTcpSocket.h"
#include "platform/SocketTypes.h"

using namespace Android;
using Clock = std::chrono::steady_clock;

namespace {

struct Link {
    CTcpSocket listener, pc, phone;
    Link() {
        listener = CTcpSocket::Listen(0x7F000001, 0, 1);
        phone = CTcpSocket::Connect(0x7F000001, ntohs(listener.GetLocalAddr().sin_port));
        pc = listener.Accept();
    }
    ~Link() {
        for (CTcpSocket* s : {&pc, &phone, &listener}) {
            s->Shutdown(SD_BOTH);
            s->Close();
        }
    }
};

InjectTouchEvent* Move(uint64_t seq) {
    auto* m = new InjectTouchEvent;
    m->action = 2;
    m->pointerId = seq;  // the phone side reads the sequence back from here
    m->position = {1080, 2400, static_cast<int32_t>(seq % 1080), 1200};
    m->pressure = 1.0f;
    return m;
}

struct Result {
    double p50 = 0, p99 = 0, max = 0;
    size_t received = 0, refused = 0;
};

// talkBack: the phone also sends a device message (a clipboard
// acknowledgement, which the stream reads and ignores) every 20 ms, as a
// phone does now and then; a socket that sends as well as receives may hold
// its acknowledgements back to ride on its own data.
Result Measure(bool nagle, int moves, int perSecond, int batch, bool talkBack) {
    Link link;
    AndroidPlayControlStream stream;
    stream.SetSocket(link.pc);
    // After SetSocket, so the row is what its name says whatever the stream sets.
    const int noDelay = nagle ? 0 : 1;
    setsockopt(SocketFd(link.pc.GetHandle()), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    int actual = -1;
    socklen_t len = sizeof actual;
    getsockopt(SocketFd(link.pc.GetHandle()), IPPROTO_TCP, TCP_NODELAY, &actual, &len);
    if ((actual != 0) != !nagle)
        std::printf("TCP_NODELAY could not be set to %d\n", noDelay);
    stream.Start();

    std::vector<Clock::time_point> pushed(static_cast<size_t>(moves));
    std::vector<double> latency;
    latency.reserve(static_cast<size_t>(moves));
    std::thread phone([&] {
        uint8_t msg[32];
        for (int i = 0; i < moves; ++i) {
            if (link.phone.RecvAll(msg, 32) != 32) return;
            const auto now = Clock::now();
            uint64_t seq = 0;
            for (int b = 0; b < 8; ++b) seq = (seq << 8) | msg[2 + b];
            if (seq < pushed.size())
                latency.push_back(std::chrono::duration<double, std::micro>(now - pushed[seq]).count());
        }
    });

    std::atomic<bool> talking{talkBack};
    std::thread talker([&] {
        const uint8_t ack[9] = {1, 0, 0, 0, 0, 0, 0, 0, 7};
        while (talking) {
            if (link.phone.SendAll(ack, sizeof ack) != static_cast<int>(sizeof ack))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    Result r;
    const auto start = Clock::now();
    for (int i = 0; i < moves; ++i) {
        // batch moves leave back to back at each tick (a touch up and down, a fast gesture).
        if (i % batch == 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / perSecond));
        pushed[static_cast<size_t>(i)] = Clock::now();
        InjectBase* m = Move(static_cast<uint64_t>(i));
        if (!stream.PushMsg(m)) {
            delete m;
            ++r.refused;
        }
    }
    // Refused moves never arrive; let the phone stop waiting for them.
    for (size_t i = 0; i < r.refused; ++i) {
        InjectBase* m = Move(~0ull);
        while (!stream.PushMsg(m)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    phone.join();
    talking = false;
    talker.join();
    stream.RequestStop();
    link.pc.Shutdown(SD_BOTH);
    stream.Stop();

    std::sort(latency.begin(), latency.end());
    r.received = latency.size();
    if (!latency.empty()) {
        r.p50 = latency[latency.size() / 2];
        r.p99 = latency[latency.size() * 99 / 100];
        r.max = latency.back();
    }
    return r;
}

// The phone reads nothing while a burst is pushed: how many the queue refuses.
size_t BurstRefused(int burst) {
    Link link;
    // Small buffers so that the kernel cannot take the whole burst.
    int small = 4096;
    setsockopt(SocketFd(link.phone.GetHandle()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(SocketFd(link.pc.GetHandle()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    AndroidPlayControlStream stream;
    stream.SetSocket(link.pc);
    stream.Start();
    size_t refused = 0;
    for (int i = 0; i < burst; ++i) {
        InjectBase* m = Move(static_cast<uint64_t>(i));
        if (!stream.PushMsg(m)) {
            delete m;
            ++refused;
        }
    }
    stream.RequestStop();
    link.pc.Shutdown(SD_BOTH);
    stream.Stop();
    return refused;
}

}  // namespace

int main() {
    const int moves = 3000;
    for (bool talkBack : {false, true}) {
        for (int batch : {1, 4}) {
            // The two settings alternate, so both see the same machine load.
            for (int run = 0; run < 3; ++run) {
                for (bool nagle : {false, true}) {
                    const Result r = Measure(nagle, moves, 1000, batch, talkBack);
                    std::printf("control_latency %-8s 1000 moves/s in groups of %d%s: p50 %8.1f us  p99 %8.1f us  "
                                "max %8.1f us  (%zu of %d arrived, %zu refused)\n",
                                nagle ? "nagle" : "nodelay", batch, talkBack ? ", phone talks" : "", r.p50, r.p99,
                                r.max, r.received, moves, r.refused);
                }
            }
        }
    }
    std::printf("control_latency burst of 1000 moves, phone not reading: %zu refused at the 101-message cap\n",
                BurstRefused(1000));
    return 0;
}

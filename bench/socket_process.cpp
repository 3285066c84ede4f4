// Figures for the two carriers of the Android road: loopback throughput of the
// media streams' read pattern (a 12-byte header, then the payload, both with
// RecvAll) and the cost of one short child process (each adb command is one).
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/support/BenchFigures.h"
#include "foundation/net/CTcpSocket.h"
#include "foundation/process/CAnonPipe.h"
#include "foundation/process/CChildProcess.h"
#include "foundation/text/StringConvert.h"
#include "support/TempDir.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Sends from a second thread while this one reads, because a large packet can exceed the socket
// buffers and a single thread would then block in its own send.
void StreamThroughput(uint32_t payload, int packets) {
    // Port 0 lets the system pick a free port, which is read back for the client; the backlog lets
    // Connect finish before Accept is called.
    CTcpSocket listener = CTcpSocket::Listen(0x7F000001, 0, 1);
    const uint16_t port = ntohs(listener.GetLocalAddr().sin_port);
    CTcpSocket client = CTcpSocket::Connect(0x7F000001, port);
    CTcpSocket server = listener.Accept();

    std::thread sender([&] {
        std::vector<unsigned char> packet(12 + payload, 0x5A);
        for (int i = 0; i < packets; ++i) {
            const uint32_t len = htonl(payload);
            // Bytes 8 to 11 of the header carry the payload length in network order; the reader
            // takes its second read size from there.
            std::memcpy(packet.data() + 8, &len, 4);
            if (client.SendAll(packet.data(), static_cast<unsigned>(packet.size())) < 0) break;
        }
    });
    std::vector<unsigned char> header(12), body(payload);
    const auto start = Clock::now();
    int got = 0;
    for (; got < packets; ++got) {
        if (server.RecvAll(header.data(), 12) != 12) break;
        uint32_t len = 0;
        std::memcpy(&len, header.data() + 8, 4);
        if (server.RecvAll(body.data(), static_cast<int>(ntohl(len))) != static_cast<int>(ntohl(len))) break;
    }
    const double secs = Seconds(Clock::now() - start);
    sender.join();
    for (CTcpSocket* s : {&client, &server, &listener}) s->Close();
    // Counts whole packets with their headers: 200000 packets of 12 bytes give 200000 * 24 bytes,
    // about 4.6 MiB.
    const double mb = static_cast<double>(got) * (12.0 + payload) / (1024.0 * 1024.0);
    std::printf("tcp loopback, %6u-byte packets: %9.0f packets/s  %8.1f MiB/s\n", payload, got / secs, mb / secs);
}

void ChildStartCost(int runs) {
    const std::wstring child = Utf82UnicodeStr((testsupport::BinDir() / "testchild").string());
    // One pipe serves every child, and its write end stays open here, so the reader gets no end of
    // file between runs.
    CAnonPipe pipe;
    pipe.Create();
    const auto start = Clock::now();
    int ok = 0;
    for (int i = 0; i < runs; ++i) {
        CChildProcess p;
        p.SetStdOut(pipe.GetWriteHandle());
        if (p.StartProcess(child, {L"args", L"device"}, true) != 0) continue;
        DWORD code = 1;
        if (p.Wait(true, &code) && code == 0) ++ok;
        char buf[64];
        DWORD avail = 0, read = 0;
        // Peeking first avoids a ReadFile that would block on an empty pipe.
        if (PeekNamedPipe(pipe.GetReadHandle(), nullptr, 0, nullptr, &avail, nullptr) && avail)
            ReadFile(pipe.GetReadHandle(), buf, sizeof(buf), &read, nullptr);
    }
    const double secs = Seconds(Clock::now() - start);
    pipe.Close();
    // The average divides by all runs, including those that failed to start.
    std::printf("child start + wait + read: %.2f ms each (%d of %d ran)\n", secs * 1000.0 / runs, ok, runs);
}

}  // namespace

int main() {
    StreamThroughput(12, 200000);
    // 20000 packets of 64 KiB carry 1250 MiB of payload, the next call 1000 MiB.
    StreamThroughput(64 * 1024, 20000);
    StreamThroughput(1024 * 1024, 1000);
    ChildStartCost(300);
    return 0;
}

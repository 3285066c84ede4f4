// Mirror latency over the whole USB road on loopback:
//   simulated phone (fake adb as the scrcpy server, 1080x2400 H.264 at 60 fps,
//   every packet stamped with its send time) -> adb tunnel port ->
//   USBServerManager -> AndroidPlayManager -> decoder -> FrameSinkVideoCache
//   (a render thread takes pictures at 60 Hz) and raw sound to the SDL player.
// Prints send-to-cache latency p50/p95/p99, the same beyond the median decode
// time of one picture (measured on the same pictures beforehand), pictures the
// cache dropped before the render thread took them, CPU per picture, and the
// resident memory early and late in the run and at its peak.
//
//   bench_mirror_latency [seconds]   (default 20)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/adb/AdbCommand.h"
#include "android/session/AndroidPlayManager.h"
#include "android/usb/USBServerManager.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkAudioPlayer.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1080, kHeight = 2400, kFps = 60;

int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

long RssKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Stamps each decoded picture's latency, then hands it to the cache.
class LatencySink : public FrameSinkBase {
public:
    explicit LatencySink(FrameSinkVideoCache& cache) : m_cache(cache) {}
    bool Open(AVCodecContext* ctx) override { return m_cache.Open(ctx); }
    void Close() override { m_cache.Close(); }
    bool PushFrame(AVFrame* frame) override {
        const int64_t sent = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (sent > 0) {
                // The first second holds the start-up (stream headers read,
                // decoder opened while the phone already sends): kept apart.
                if (m_firstSent == 0) m_firstSent = sent;
                const double ms = static_cast<double>(NowMicros() - sent) / 1000.0;
                (sent - m_firstSent < 1000000 ? m_startupMs : m_latencyMs).push_back(ms);
            }
        }
        ++pushed;
        return m_cache.PushFrame(frame);
    }
    std::vector<double> Latencies() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_latencyMs;
    }
    std::vector<double> StartupLatencies() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_startupMs;
    }
    std::atomic<long> pushed{0};

private:
    FrameSinkVideoCache& m_cache;
    std::mutex m_mutex;
    std::vector<double> m_latencyMs;
    std::vector<double> m_startupMs;
    int64_t m_firstSent = 0;
};

class Frame : public Android::IUsbNotify, public IServerNotifyEvent {
public:
    explicit Frame(Android::AndroidPlayManager& session, FrameSinkAudioPlayer& player)
        : m_session(session), m_player(player) {}
    void OnProgress(int) override {}
    void OnServerReady(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, std::wstring* error,
                       std::wstring) override {
        if (!error->empty()) std::fprintf(stderr, "server start failed\n");
        m_session.SetSockets(*video, *audio, *control);
    }
    void OnVolume(int percent) override { m_player.SetVolume(percent); }
    void OnStopped() override { Signal(); }
    void OnConnectFinished() override {}
    void OnError(std::wstring) override { Signal(); }
    bool WaitEnded(int seconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_ended; });
    }

private:
    void Signal() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
    }
    Android::AndroidPlayManager& m_session;
    FrameSinkAudioPlayer& m_player;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
};

class CountingSink : public FrameSinkBase {
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool PushFrame(AVFrame*) override { return true; }
};

// Median time to decode one of the run's pictures, in milliseconds.
double MedianDecodeMs() {
    testmedia::H264Options o;
    o.width = kWidth;
    o.height = kHeight;
    o.fps = kFps;
    o.frames = 120;
    o.gop = 120;
    o.bitRate = 8000000;
    const testmedia::EncodedVideo video = testmedia::MakeH264(o);
    PacketSinkDeCoder decoder;
    CountingSink sink;
    decoder.AddSink(&sink);
    auto params = video.MakeParameters();
    if (!decoder.Open(params.get())) return 0;
    std::vector<double> times;
    for (int round = 0; round < 2; ++round) {
        for (const auto& au : video.accessUnits) {
            auto packet = testmedia::MakePacket(au);
            const auto start = Clock::now();
            decoder.PushPacket(packet.get(), nullptr);
            if (round == 1) times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    decoder.Close();
    return Percentile(times, 50);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::printf("mirror_latency: %dx%d H.264 at %d fps for %d s over the USB road on loopback\n", kWidth, kHeight,
                kFps, seconds);
    const double decodeMs = MedianDecodeMs();

    testsupport::TempDir state("mirror-bench-adb"), program("mirror-bench-prog"), home("mirror-bench-home");
    testsupport::ScopedEnv stateEnv("TOVANEL_FAKEADB_STATE", state.str());
    testsupport::ScopedEnv dataEnv("XDG_DATA_HOME", home.str());
    AdbSetPath((testsupport::BinDir() / "fakeadb").wstring());
    std::filesystem::create_directories(program.path() / "scrcpy");
    std::ofstream(program.path() / "scrcpy" / "scrcpy-server-release.apk") << "bench server";
    std::ofstream(state.path() / "devices") << "BENCH01\tdevice\n";
    std::ofstream(state.path() / "server.conf")
        << "mode=timed\nwidth=" << kWidth << "\nheight=" << kHeight << "\nfps=" << kFps << "\nseconds=" << seconds
        << "\ndistinct_frames=120\n";

    FrameSinkVideoCache cache;
    LatencySink latency(cache);
    FrameSinkAudioPlayer player;
    PacketSinkDeCoder videoDecoder, audioDecoder;
    videoDecoder.AddSink(&latency);
    audioDecoder.AddSink(&player);
    Android::AndroidPlayManager session;
    Frame frame(session, player);
    session.SetListener(&frame);
    session.VideoStream().AddSink(&videoDecoder);
    session.AudioStream().AddSink(&audioDecoder);
    Android::USBServerManager server;
    server.SetProgramDir(program.path().wstring());
    server.SetListener(&frame);
    server.Params().maxSize = L"2400";

    std::atomic<bool> stopRender{false};
    std::atomic<long> taken{0};
    std::vector<long> rssSamples;
    std::mutex rssMutex;
    std::thread render([&] {
        auto next = Clock::now();
        int tick = 0;
        while (!stopRender) {
            if (AVFrame* f = cache.TakeFrame()) {
                ++taken;
                av_frame_free(&f);
            }
            if (++tick % kFps == 0) {
                std::lock_guard<std::mutex> lock(rssMutex);
                rssSamples.push_back(RssKb());
            }
            next += std::chrono::microseconds(1000000 / kFps);
            std::this_thread::sleep_until(next);
        }
    });

    const double cpuBefore = CpuSeconds();
    session.Start(true);
    server.Start(L"BENCH01", L"Bench Phone");
    const bool ended = frame.WaitEnded(seconds + 60);
    session.Stop();
    session.Join();
    server.Stop();
    stopRender = true;
    render.join();
    const double cpu = CpuSeconds() - cpuBefore;
    if (!ended) std::printf("warning: the stream did not end in time\n");

    const std::vector<double> ms = latency.Latencies();
    const long pictures = latency.pushed.load();
    const long dropped = pictures - taken.load();
    std::printf("pictures decoded into the cache: %ld (expected %d)\n", pictures, seconds * kFps);
    std::printf("median decode time of one picture: %.2f ms\n", decodeMs);
    const std::vector<double> startup = latency.StartupLatencies();
    std::printf("first second (start-up): %zu pictures, max latency %.2f ms\n", startup.size(),
                startup.empty() ? 0.0 : *std::max_element(startup.begin(), startup.end()));
    std::printf("send-to-cache latency after the first second: p50 %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(ms, 50),
                Percentile(ms, 95), Percentile(ms, 99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    const double beyond = Percentile(ms, 99) - decodeMs;
    std::printf("p99 beyond one decode: %.2f ms (target < 8 ms): %s\n", beyond, beyond < 8.0 ? "met" : "MISSED");
    std::printf("pictures dropped by the cache (replaced before the 60 Hz render took them): %ld (%.1f%%)\n",
                dropped, pictures ? 100.0 * static_cast<double>(dropped) / static_cast<double>(pictures) : 0.0);
    std::printf("CPU of the PC side per picture: %.2f ms (%.2f s in all)\n",
                pictures ? 1000.0 * cpu / static_cast<double>(pictures) : 0.0, cpu);
    std::lock_guard<std::mutex> lock(rssMutex);
    if (rssSamples.size() >= 4) {
        const size_t q = rssSamples.size() / 4;
        const long early = *std::max_element(rssSamples.begin(), rssSamples.begin() + static_cast<long>(q));
        const long late = *std::max_element(rssSamples.end() - static_cast<long>(q), rssSamples.end());
        std::printf("resident memory: first quarter max %ld KiB, last quarter max %ld KiB (growth %ld KiB)\n", early,
                    late, late - early);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("peak RSS: %ld KiB\n", u.ru_maxrss);
    return 0;
}

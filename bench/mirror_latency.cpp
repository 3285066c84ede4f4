// Mirror latency over the whole USB road on loopback, up to the screen:
//   simulated phone (fake adb as the scrcpy server, 1080x2400 H.264 of a
//   phone's screen at 60 fps and 8 Mbit/s, every packet stamped with its send
//   time) -> adb tunnel port -> USBServerManager -> AndroidPlayManager ->
//   decoder -> FrameSinkVideoCache -> a real video window's render thread ->
//   SDL_RenderPresent, and raw sound to the SDL player.
// Prints send-to-cache and send-to-present latency p50/p95/p99 against the
// median decode time of one picture (measured on the same stream
// beforehand), pictures decoded but never presented, the program's CPU per
// picture split into the receive-and-decode thread, drawing (render thread
// and the rasteriser's threads) and the rest, and the resident memory early
// and late in the run and at its peak. Needs an X display:
//   xvfb-run -s '-screen 0 1280x1100x24' bench_mirror_latency [seconds]   (default 20)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/adb/AdbCommand.h"
#include "android/session/AndroidPlayManager.h"
#include "android/usb/USBServerManager.h"
#include "bench/support/BenchFigures.h"
#include "bench/support/BenchMedia.h"
#include "bench/support/BenchWindows.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkAudioPlayer.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using namespace bench;
constexpr int kWidth = 1080, kHeight = 2400, kFps = 60;
constexpr int kDistinctFrames = 120;

int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Latencies (ms) from the send stamp carried as pts; the first second (the
// start-up: stream headers read, decoder opened while the phone already
// sends) is kept apart.
class LatencyLog {
public:
    void Add(int64_t sent) {
        if (sent <= 0) return;
        const double ms = static_cast<double>(NowMicros() - sent) / 1000.0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_firstSent == 0) m_firstSent = sent;
        (sent - m_firstSent < 1000000 ? m_startupMs : m_latencyMs).push_back(ms);
    }
    std::vector<double> Latencies() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_latencyMs;
    }
    std::vector<double> StartupLatencies() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_startupMs;
    }

private:
    std::mutex m_mutex;
    std::vector<double> m_latencyMs, m_startupMs;
    int64_t m_firstSent = 0;
};

// Stamps each decoded picture's latency and the decoding thread's CPU, then
// hands it to the cache. Runs on the stream's receive thread, which decodes.
class LatencySink : public FrameSinkBase {
public:
    explicit LatencySink(FrameSinkVideoCache& cache) : m_cache(cache) {}
    bool Open(AVCodecContext* ctx) override { return m_cache.Open(ctx); }
    void Close() override { m_cache.Close(); }
    bool PushFrame(AVFrame* frame) override {
        const int64_t sent = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        log.Add(sent);
        {
            std::lock_guard<std::mutex> lock(m_arrivedMutex);
            m_arrived[sent] = NowMicros();
        }
        decodeThreadCpu.store(ThreadCpuSeconds());
        ++pushed;
        return m_cache.PushFrame(frame);
    }
    // When the picture sent at `sent` entered the cache (µs), 0 when unknown.
    int64_t ArrivedAt(int64_t sent) {
        std::lock_guard<std::mutex> lock(m_arrivedMutex);
        const auto it = m_arrived.find(sent);
        return it == m_arrived.end() ? 0 : it->second;
    }
    LatencyLog log;
    std::atomic<long> pushed{0};
    std::atomic<double> decodeThreadCpu{0};

private:
    FrameSinkVideoCache& m_cache;
    std::mutex m_arrivedMutex;
    std::map<int64_t, int64_t> m_arrived;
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
    void OnStopped() override { ended = true; }
    void OnConnectFinished() override {}
    void OnError(std::wstring) override { ended = true; }
    std::atomic<bool> ended{false};

private:
    Android::AndroidPlayManager& m_session;
    FrameSinkAudioPlayer& m_player;
};

class CountingSink : public FrameSinkBase {
public:
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool PushFrame(AVFrame*) override { return true; }
};

testmedia::H264Options StreamOptions() {
    testmedia::H264Options o = PhoneScreenStream(kWidth, kHeight, kDistinctFrames);
    o.gop = kDistinctFrames;
    return o;
}

// Median time to decode one picture of the phone's stream with the
// program's decoder, warm, in milliseconds.
double MedianDecodeMs() {
    const testmedia::EncodedVideo video = testmedia::MakeH264(StreamOptions());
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
    BenchToolkit toolkit;
    if (!toolkit.Start("bench_mirror_latency")) return 2;

    std::printf("mirror_latency: %dx%d H.264 (phone screen, 8 Mbit/s, libx264 superfast) at %d fps for %d s over "
                "the USB road on loopback to a %dx%d video window; load average %.1f\n",
                kWidth, kHeight, kFps, seconds, 432, 960, LoadAverage());
    const double decodeMs = MedianDecodeMs();
    const testmedia::H264Options options = StreamOptions();

    testsupport::TempDir state("mirror-bench-adb"), program("mirror-bench-prog"), home("mirror-bench-home");
    testsupport::ScopedEnv stateEnv("TOVANEL_FAKEADB_STATE", state.str());
    testsupport::ScopedEnv dataEnv("XDG_DATA_HOME", home.str());
    AdbSetPath((testsupport::BinDir() / "fakeadb").wstring());
    std::filesystem::create_directories(program.path() / "scrcpy");
    std::ofstream(program.path() / "scrcpy" / "scrcpy-server-release.apk") << "bench server";
    std::ofstream(state.path() / "devices") << "BENCH01\tdevice\n";
    std::ofstream(state.path() / "server.conf")
        << "mode=timed\nwidth=" << kWidth << "\nheight=" << kHeight << "\nfps=" << kFps << "\nseconds=" << seconds
        << "\ndistinct_frames=" << kDistinctFrames << "\nbitrate=" << options.bitRate << "\npreset=" << options.preset
        << "\ncontent=phone\n";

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

    // The video window as the frame runs it: 60 pictures a second at most.
    SDlgPlayWnd* play = OpenVideoWindow(10, 10, 432, 960, kFps);
    LatencyLog presented;
    // The render thread's CPU at its first and its last present of a picture
    // (the renderer was made before: that is not per picture).
    std::atomic<double> renderCpuFirst{-1}, renderCpuLast{0};
    std::mutex drawMutex;
    std::vector<double> drawMs;  // cache -> present
    play->SetPresentHook([&](int64_t pts) {
        presented.Add(pts);
        if (const int64_t arrived = latency.ArrivedAt(pts)) {
            std::lock_guard<std::mutex> lock(drawMutex);
            drawMs.push_back(static_cast<double>(NowMicros() - arrived) / 1000.0);
        }
        const double now = ThreadCpuSeconds();
        if (renderCpuFirst.load() < 0) renderCpuFirst.store(now);
        renderCpuLast.store(now);
    });
    RunEventsFor(300);
    play->StartRender(&cache);
    RunEventsFor(300);

    std::vector<long> rssSamples;
    const double cpuBefore = ProcessCpuSeconds(), rasterBefore = NamedThreadsCpuSeconds("llvmpipe");
    session.Start(true);
    server.Start(L"BENCH01", L"Bench Phone");
    const auto deadline = Clock::now() + std::chrono::seconds(seconds + 60);
    while (!frame.ended.load() && Clock::now() < deadline) {
        RunEventsFor(1000);
        rssSamples.push_back(RssKb());
    }
    const bool ended = frame.ended.load();
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double rasterCpu = NamedThreadsCpuSeconds("llvmpipe") - rasterBefore;
    const double renderCpu = std::max(0.0, renderCpuLast.load() - renderCpuFirst.load()) + rasterCpu;
    const double decodeCpu = latency.decodeThreadCpu.load();  // the receive thread starts with the session
    const std::string renderer = play->GetRendererName();
    const uint64_t presents = play->GetPresentCount();
    session.Stop();
    session.Join();
    server.Stop();
    play->StopRender();
    play->SetPresentHook(nullptr);
    ::DestroyWindow(play->m_hWnd);
    RunEventsFor(200);
    if (!ended) std::printf("warning: the stream did not end in time\n");

    const long pictures = latency.pushed.load();
    std::printf("renderer: %s; pictures decoded into the cache: %ld (expected %d), presented: %llu\n",
                renderer.c_str(), pictures, seconds * kFps, static_cast<unsigned long long>(presents));
    std::printf("median decode time of one picture: %.2f ms\n", decodeMs);
    const std::vector<double> startup = presented.StartupLatencies();
    std::printf("first second (start-up): %zu pictures presented, max latency %.2f ms\n", startup.size(),
                startup.empty() ? 0.0 : *std::max_element(startup.begin(), startup.end()));
    for (auto [what, log] : {std::pair<const char*, LatencyLog*>{"send -> cache  ", &latency.log},
                             std::pair<const char*, LatencyLog*>{"send -> present", &presented}}) {
        const std::vector<double> ms = log->Latencies();
        std::printf("%s after the first second: p50 %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms\n", what,
                    Percentile(ms, 50), Percentile(ms, 95), Percentile(ms, 99),
                    ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    }
    {
        std::lock_guard<std::mutex> lock(drawMutex);
        std::printf("cache -> present (waiting for the render thread, drawing): p50 %.2f ms, p95 %.2f ms, "
                    "p99 %.2f ms\n",
                    Percentile(drawMs, 50), Percentile(drawMs, 95), Percentile(drawMs, 99));
    }
    const std::vector<double> shown = presented.Latencies();
    const double period = 1000.0 / kFps;
    const double p50 = Percentile(shown, 50), p99 = Percentile(shown, 99);
    std::printf("goal send -> present p50 <= decode + 2 ms (%.2f): %.2f ms %s; p99 <= decode + one frame period "
                "(%.2f): %.2f ms %s\n",
                decodeMs + 2, p50, p50 <= decodeMs + 2 ? "met" : "MISSED", decodeMs + period, p99,
                p99 <= decodeMs + period ? "met" : "MISSED");
    const long dropped = pictures - static_cast<long>(presents);
    std::printf("pictures decoded but never presented (replaced in the cache first): %ld (%.1f%%)\n", dropped,
                pictures ? 100.0 * static_cast<double>(dropped) / static_cast<double>(pictures) : 0.0);
    if (pictures > 0) {
        const double per = 1000.0 / static_cast<double>(pictures);
        std::printf("CPU per picture: %.2f ms in all = receive+decode thread %.2f + drawing %.2f (render thread %.2f, "
                    "rasteriser threads %.2f) + the rest %.2f (%.2f s in all)\n",
                    cpu * per, decodeCpu * per, renderCpu * per, (renderCpu - rasterCpu) * per, rasterCpu * per,
                    (cpu - decodeCpu - renderCpu) * per, cpu);
    }
    if (rssSamples.size() >= 4) {
        const size_t q = rssSamples.size() / 4;
        const long early = *std::max_element(rssSamples.begin(), rssSamples.begin() + static_cast<long>(q));
        const long late = *std::max_element(rssSamples.end() - static_cast<long>(q), rssSamples.end());
        std::printf("resident memory: first quarter max %ld KiB, last quarter max %ld KiB (growth %ld KiB)\n", early,
                    late, late - early);
    }
    std::printf("peak RSS: %ld KiB\n", PeakRssKb());
    return 0;
}

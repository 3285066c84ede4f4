// Decode pipeline benchmark: the same H.264 packets through
//   StreamBase -> PacketSinkDeCoder -> FrameSinkVideoCache (with a render
//   thread taking pictures)
// and through a bare libavcodec send/receive loop. Both sides run on a thread
// of their own started the same way (a new thread's allocator and scheduling
// differ from the main thread's), one after the other in each round with the
// order swapped every round, so both see the same machine load. Pictures are
// counted where they arrive (the cache's PushFrame, the bare receive), not
// packets sent.
//
// Prints per size: the time per picture of both sides, their ratio per round
// (pipeline / bare: 1.00 means the graph costs nothing beyond decoding) with
// its median and spread, the same ratio in CPU time of the decoding thread
// (less sensitive to other load), the graph's own time per picture (cache
// push and the way back, measured inside the pipeline), the time from a
// packet's push to the cache against one bare decode (p50/p95/p99), resident
// memory growth after warm-up and the peak RSS.
//
//   bench_decode_pipeline [pictures]   (default 600, at least 200)
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchFigures.h"
#include "bench/support/BenchMedia.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/graph/StreamBase.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/TestMedia.h"

namespace {

using namespace bench;

constexpr int kRounds = 5;
constexpr int kWarmupIndex = 100;  // RSS is read after this many packets

std::vector<media::AVPacketPtr> Packets(const testmedia::EncodedVideo& video) {
    std::vector<media::AVPacketPtr> out;
    int64_t pts = 0;
    for (const auto& au : video.accessUnits)
        out.push_back(testmedia::MakePacket(au, pts++));
    return out;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct RunResult {
    double seconds = 0;
    double cpuSeconds = 0;           // of the thread that pushes and decodes
    int pictures = 0;                // decoded pictures that arrived
    std::vector<double> perPacketUs; // bare: one decode; pipeline: push -> cache
    std::vector<double> graphUs;     // pipeline: cache push + the way back
    long rssAfterWarmupKb = 0, rssEndKb = 0;
    double UsPerPicture() const { return pictures ? seconds * 1e6 / pictures : 0; }
    double CpuUsPerPicture() const { return pictures ? cpuSeconds * 1e6 / pictures : 0; }
};

// Runs fn on a new thread, as the pipeline's receive thread runs.
template <class Fn>
RunResult OnNewThread(Fn&& fn) {
    RunResult r;
    std::thread t([&] { r = fn(); });
    t.join();
    return r;
}

RunResult BareLoop(const testmedia::EncodedVideo& video, const std::vector<media::AVPacketPtr>& packets) {
    media::AVCodecContextPtr ctx = OpenBareDecoder(video);
    media::AVFramePtr frame = media::MakeFrame();
    media::AVPacketPtr pkt = media::MakePacket();
    RunResult r;
    r.perPacketUs.reserve(packets.size());
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto t0 = Clock::now();
        av_packet_ref(pkt.get(), packets[i].get());
        avcodec_send_packet(ctx.get(), pkt.get());
        if (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            ++r.pictures;
            av_frame_unref(frame.get());
        }
        av_packet_unref(pkt.get());
        r.perPacketUs.push_back(Micros(Clock::now() - t0));
        if (i == kWarmupIndex)
            r.rssAfterWarmupKb = RssKb();
    }
    r.seconds = Seconds(Clock::now() - start);
    r.cpuSeconds = ThreadCpuSeconds() - cpu0;
    r.rssEndKb = RssKb();
    return r;
}

// The video cache as the frame sees it, stamping and counting what arrives.
class TimedVideoCache : public FrameSinkVideoCache {
public:
    bool PushFrame(AVFrame* frame) override {
        arrived = Clock::now();
        ++pictures;
        bool ok = FrameSinkVideoCache::PushFrame(frame);
        pushed = Clock::now();
        return ok;
    }
    Clock::time_point arrived, pushed;
    int pictures = 0;
};

// A stream whose receive thread pushes the prepared packets.
class BenchStream : public StreamBase {
public:
    BenchStream(const testmedia::EncodedVideo& video, const std::vector<media::AVPacketPtr>& packets,
                TimedVideoCache& cache)
        : m_video(video), m_packets(packets), m_cache(cache) {}
    ~BenchStream() override { Stop(); }
    bool Start() override {
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() override {
        if (m_thread.joinable())
            m_thread.join();
    }
    RunResult result;

private:
    void Run() {
        auto par = m_video.MakeParameters();
        OpenSinks(par.get());
        media::AVPacketPtr pkt = media::MakePacket();
        result.perPacketUs.reserve(m_packets.size());
        result.graphUs.reserve(m_packets.size());
        const double cpu0 = ThreadCpuSeconds();
        const auto start = Clock::now();
        for (size_t i = 0; i < m_packets.size(); ++i) {
            const int before = m_cache.pictures;
            const auto t0 = Clock::now();
            av_packet_ref(pkt.get(), m_packets[i].get());
            PushPacket(pkt.get(), nullptr);
            const auto t1 = Clock::now();
            av_packet_unref(pkt.get());
            if (m_cache.pictures != before) {
                result.perPacketUs.push_back(Micros(m_cache.arrived - t0));
                // What the graph adds around the decode: the cache's own push
                // and the way back from it (frame unreference, returns).
                result.graphUs.push_back(Micros(m_cache.pushed - m_cache.arrived) + Micros(t1 - m_cache.pushed));
            }
            if (i == kWarmupIndex)
                result.rssAfterWarmupKb = RssKb();
        }
        result.seconds = Seconds(Clock::now() - start);
        result.cpuSeconds = ThreadCpuSeconds() - cpu0;
        result.pictures = m_cache.pictures;
        result.rssEndKb = RssKb();
        CloseSinks();
        CallEndCallback();
    }
    const testmedia::EncodedVideo& m_video;
    const std::vector<media::AVPacketPtr>& m_packets;
    TimedVideoCache& m_cache;
    std::thread m_thread;
};

RunResult Pipeline(const testmedia::EncodedVideo& video, const std::vector<media::AVPacketPtr>& packets,
                   int& rendered) {
    TimedVideoCache cache;
    PacketSinkDeCoder decoder;
    decoder.AddSink(&cache);
    BenchStream stream(video, packets, cache);
    stream.AddSink(&decoder);

    // The video window's render thread polls the cache about once a millisecond.
    std::atomic<bool> stop{false};
    rendered = 0;
    std::thread render([&] {
        while (!stop) {
            if (AVFrame* f = cache.TakeFrame()) {
                ++rendered;
                av_frame_free(&f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    stream.Start();
    stream.Stop();
    stop = true;
    render.join();
    return stream.result;
}

// Median, and the spread as (max - min) / median.
struct Spread {
    double median = 0, min = 0, max = 0;
    double Relative() const { return median > 0 ? (max - min) / median : 0; }
};
Spread SpreadOf(const std::vector<double>& v) {
    Spread s;
    if (v.empty())
        return s;
    s.median = Percentile(v, 50);
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    return s;
}

std::string List(const std::vector<double>& v, const char* format) {
    std::string out;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, format, x);
        out += out.empty() ? "" : " ";
        out += buf;
    }
    return out;
}

void RunSize(int width, int height, int frames) {
    const testmedia::H264Options o = PhoneStream(width, height, frames);
    std::printf("\n== %dx%d, %d pictures at 60 fps, 8 Mbit/s H.264 (libx264 superfast, no B-frames)\n", width,
                height, frames);
    std::fflush(stdout);
    const auto video = testmedia::MakeH264(o);
    const auto packets = Packets(video);

    // One unmeasured pair first: the decoder's buffer pools and the page
    // cache settle.
    int rendered = 0;
    OnNewThread([&] { return BareLoop(video, packets); });
    Pipeline(video, packets, rendered);

    std::vector<RunResult> bares, pipes;
    std::vector<double> wallRatios, cpuRatios, bareUs, pipeUs, graphMeanUs;
    int renderedInBest = 0;
    size_t bestPipe = 0, bestBare = 0;
    for (int round = 0; round < kRounds; ++round) {
        RunResult bare, pipe;
        int r = 0;
        auto runBare = [&] { bare = OnNewThread([&] { return BareLoop(video, packets); }); };
        auto runPipe = [&] { pipe = Pipeline(video, packets, r); };
        if (round % 2 == 0) {
            runBare();
            runPipe();
        } else {
            runPipe();
            runBare();
        }
        if (bare.pictures != pipe.pictures)
            std::printf("round %d: pictures differ: bare %d, pipeline %d\n", round, bare.pictures, pipe.pictures);
        wallRatios.push_back(pipe.UsPerPicture() / bare.UsPerPicture());
        cpuRatios.push_back(pipe.CpuUsPerPicture() / bare.CpuUsPerPicture());
        bareUs.push_back(bare.UsPerPicture());
        pipeUs.push_back(pipe.UsPerPicture());
        double graphSum = 0;
        for (double g : pipe.graphUs)
            graphSum += g;
        graphMeanUs.push_back(pipe.graphUs.empty() ? 0 : graphSum / pipe.graphUs.size());
        bares.push_back(std::move(bare));
        pipes.push_back(std::move(pipe));
        if (pipes.back().seconds < pipes[bestPipe].seconds)
            bestPipe = pipes.size() - 1;
        if (bares.back().seconds < bares[bestBare].seconds)
            bestBare = bares.size() - 1;
        if (bestPipe == pipes.size() - 1)
            renderedInBest = r;
    }
    const Spread wall = SpreadOf(wallRatios), cpu = SpreadOf(cpuRatios);
    const RunResult& bp = pipes[bestPipe];
    const RunResult& bb = bares[bestBare];
    std::printf("pictures per run : %d (bare) / %d (pipeline; the render thread took %d in the fastest run)\n",
                bb.pictures, bp.pictures, renderedInBest);
    std::printf("bare us/picture  : %s\n", List(bareUs, "%7.1f").c_str());
    std::printf("pipe us/picture  : %s\n", List(pipeUs, "%7.1f").c_str());
    std::printf("ratio pipeline/bare, wall time per picture: %s\n", List(wallRatios, "%.3f").c_str());
    std::printf("  median %.3f, min %.3f, max %.3f, spread %.1f %% of the median\n", wall.median, wall.min, wall.max,
                wall.Relative() * 100);
    std::printf("ratio pipeline/bare, CPU time of the decoding thread: %s\n", List(cpuRatios, "%.3f").c_str());
    std::printf("  median %.3f, min %.3f, max %.3f, spread %.1f %% of the median\n", cpu.median, cpu.min, cpu.max,
                cpu.Relative() * 100);
    std::printf("graph's own time per picture (cache push + way back), mean per round us: %s\n",
                List(graphMeanUs, "%.2f").c_str());
    std::printf("graph time us    : p50 %8.2f  p95 %8.2f  p99 %8.2f  (fastest pipeline run)\n",
                Percentile(bp.graphUs, 50), Percentile(bp.graphUs, 95), Percentile(bp.graphUs, 99));
    std::printf("push -> cache us : p50 %8.1f  p95 %8.1f  p99 %8.1f\n", Percentile(bp.perPacketUs, 50),
                Percentile(bp.perPacketUs, 95), Percentile(bp.perPacketUs, 99));
    std::printf("bare decode us   : p50 %8.1f  p95 %8.1f  p99 %8.1f\n", Percentile(bb.perPacketUs, 50),
                Percentile(bb.perPacketUs, 95), Percentile(bb.perPacketUs, 99));
    const int steady = frames - kWarmupIndex - 1;
    std::printf("RSS growth after warm-up: bare %ld kB, pipeline %ld kB (%.2f kB/picture)\n",
                bb.rssEndKb - bb.rssAfterWarmupKb, bp.rssEndKb - bp.rssAfterWarmupKb,
                steady > 0 ? double(bp.rssEndKb - bp.rssAfterWarmupKb) / steady : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    const int frames = argc > 1 ? std::max(200, std::atoi(argv[1])) : 600;
    RunSize(1080, 2400, frames);
    RunSize(1920, 1080, frames);
    std::printf("\npeak RSS: %ld kB\n", PeakRssKb());
    return 0;
}

// Decode pipeline benchmark: the same H.264 packets through
//   StreamBase -> PacketSinkDeCoder -> FrameSinkVideoCache (with a render
//   thread taking pictures)
// and through a bare libavcodec send/receive loop. Both sides run on the same
// new thread (a new thread's allocator and scheduling differ from the main
// thread's, as a stream's receive thread is new), each with its own decoder,
// alternating in chunks of 30 packets with the first side changing every
// chunk, so that both see the same machine load. Pictures are counted where
// they arrive (the cache's PushFrame, the bare receive), not packets sent.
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
//   bench_decode_pipeline pictures bare|pipeline WxH
//       one side alone once, for an instruction count that machine load does
//       not change, e.g. valgrind --tool=callgrind --collect-atstart=no
//       --toggle-collect='*BareSide::Decode*' --toggle-collect='*PipelineSide::Decode*'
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

// The bare side: a plain libavcodec decoder.
class BareSide {
public:
    explicit BareSide(const testmedia::EncodedVideo& video) : m_ctx(OpenBareDecoder(video)) {}
    // Not inlined, so that an instruction count can be limited to it.
    __attribute__((noinline)) void Decode(const AVPacket* packet, RunResult& r) {
        const auto t0 = Clock::now();
        av_packet_ref(m_pkt.get(), packet);
        avcodec_send_packet(m_ctx.get(), m_pkt.get());
        if (avcodec_receive_frame(m_ctx.get(), m_frame.get()) >= 0) {
            ++r.pictures;
            av_frame_unref(m_frame.get());
        }
        av_packet_unref(m_pkt.get());
        r.perPacketUs.push_back(Micros(Clock::now() - t0));
    }

private:
    media::AVCodecContextPtr m_ctx;
    media::AVFramePtr m_frame = media::MakeFrame();
    media::AVPacketPtr m_pkt = media::MakePacket();
};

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

// The pipeline side: a stream whose receive thread is the caller's,
// StreamBase -> PacketSinkDeCoder -> TimedVideoCache, with the video
// window's render thread taking pictures about once a millisecond.
class PipelineSide : public StreamBase {
public:
    explicit PipelineSide(const testmedia::EncodedVideo& video) : m_video(video) {
        m_decoder.AddSink(&m_cache);
        AddSink(&m_decoder);
        m_render = std::thread([this] {
            while (!m_stop) {
                if (AVFrame* f = m_cache.TakeFrame()) {
                    ++m_rendered;
                    av_frame_free(&f);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PipelineSide() override {
        m_stop = true;
        m_render.join();
    }
    bool Start() override { return true; }
    void Stop() override {}
    // The receive thread's protocol, on the caller's thread.
    void Open() {
        auto par = m_video.MakeParameters();
        OpenSinks(par.get());
    }
    void Close() {
        CloseSinks();
        CallEndCallback();
    }
    __attribute__((noinline)) void Decode(const AVPacket* packet, RunResult& r) {
        const int before = m_cache.pictures;
        const auto t0 = Clock::now();
        av_packet_ref(m_pkt.get(), packet);
        PushPacket(m_pkt.get(), nullptr);
        const auto t1 = Clock::now();
        av_packet_unref(m_pkt.get());
        if (m_cache.pictures != before) {
            ++r.pictures;
            r.perPacketUs.push_back(Micros(m_cache.arrived - t0));
            // What the graph adds around the decode: the cache's own push and
            // the way back from it (frame unreference, returns).
            r.graphUs.push_back(Micros(m_cache.pushed - m_cache.arrived) + Micros(t1 - m_cache.pushed));
        }
    }
    int Rendered() const { return m_rendered; }

private:
    const testmedia::EncodedVideo& m_video;
    TimedVideoCache m_cache;
    PacketSinkDeCoder m_decoder;
    media::AVPacketPtr m_pkt = media::MakePacket();
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rendered{0};
    std::thread m_render;
};

struct Round {
    RunResult bare, pipe;
    int rendered = 0;
};

// One round on one new thread (as a stream's receive thread): both sides
// decode the whole stream, alternating in chunks of kChunk packets, the side
// that goes first changing every chunk, so load changes reach both alike.
constexpr size_t kChunk = 30;

Round RunRound(const testmedia::EncodedVideo& video, const std::vector<media::AVPacketPtr>& packets) {
    Round round;
    std::thread worker([&] {
        BareSide bare(video);
        PipelineSide pipe(video);
        pipe.Open();
        round.bare.perPacketUs.reserve(packets.size());
        round.pipe.perPacketUs.reserve(packets.size());
        round.pipe.graphUs.reserve(packets.size());
        auto chunkOf = [&](auto& side, RunResult& r, size_t from, size_t to) {
            const double cpu0 = ThreadCpuSeconds();
            const auto t0 = Clock::now();
            for (size_t i = from; i < to; ++i) {
                side.Decode(packets[i].get(), r);
                if (i == static_cast<size_t>(kWarmupIndex))
                    r.rssAfterWarmupKb = RssKb();
            }
            r.seconds += Seconds(Clock::now() - t0);
            r.cpuSeconds += ThreadCpuSeconds() - cpu0;
        };
        for (size_t from = 0, n = 0; from < packets.size(); from += kChunk, ++n) {
            const size_t to = std::min(packets.size(), from + kChunk);
            if (n % 2 == 0) {
                chunkOf(bare, round.bare, from, to);
                chunkOf(pipe, round.pipe, from, to);
            } else {
                chunkOf(pipe, round.pipe, from, to);
                chunkOf(bare, round.bare, from, to);
            }
        }
        round.bare.rssEndKb = round.pipe.rssEndKb = RssKb();
        pipe.Close();
        round.rendered = pipe.Rendered();
    });
    worker.join();
    return round;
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

    // One unmeasured round first: the decoders' buffer pools and the page
    // cache settle.
    RunRound(video, packets);

    std::vector<RunResult> bares, pipes;
    std::vector<double> wallRatios, cpuRatios, bareUs, pipeUs, graphMeanUs;
    int renderedInBest = 0;
    size_t bestPipe = 0, bestBare = 0;
    for (int r = 0; r < kRounds; ++r) {
        Round round = RunRound(video, packets);
        RunResult& bare = round.bare;
        RunResult& pipe = round.pipe;
        if (bare.pictures != pipe.pictures)
            std::printf("round %d: pictures differ: bare %d, pipeline %d\n", r, bare.pictures, pipe.pictures);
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
        if (pipes.back().seconds < pipes[bestPipe].seconds) {
            bestPipe = pipes.size() - 1;
            renderedInBest = round.rendered;
        }
        if (r == 0)
            renderedInBest = round.rendered;
        if (bares.back().seconds < bares[bestBare].seconds)
            bestBare = bares.size() - 1;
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

// One side alone once, on a new thread; prints its time per picture.
void RunOneSide(const std::string& side, int width, int height, int frames) {
    const auto video = testmedia::MakeH264(PhoneStream(width, height, frames));
    const auto packets = Packets(video);
    RunResult r;
    std::thread worker([&] {
        auto all = [&](auto& s) {
            const double cpu0 = ThreadCpuSeconds();
            const auto t0 = Clock::now();
            for (const auto& p : packets)
                s.Decode(p.get(), r);
            r.seconds = Seconds(Clock::now() - t0);
            r.cpuSeconds = ThreadCpuSeconds() - cpu0;
        };
        if (side == "bare") {
            BareSide bare(video);
            all(bare);
        } else {
            PipelineSide pipe(video);
            pipe.Open();
            all(pipe);
            pipe.Close();
        }
    });
    worker.join();
    std::printf("%s %dx%d: %d pictures, %.1f us per picture, %.1f CPU us per picture\n", side.c_str(), width, height,
                r.pictures, r.UsPerPicture(), r.CpuUsPerPicture());
}

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    if (argc > 3) {
        int w = 0, h = 0;
        if (std::sscanf(argv[3], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
            return 2;
        RunOneSide(argv[2], w, h, std::max(1, std::atoi(argv[1])));
        return 0;
    }
    const int frames = argc > 1 ? std::max(200, std::atoi(argv[1])) : 600;
    RunSize(1080, 2400, frames);
    RunSize(1920, 1080, frames);
    std::printf("\npeak RSS: %ld kB\n", PeakRssKb());
    return 0;
}

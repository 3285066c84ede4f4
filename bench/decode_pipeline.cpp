// Decode pipeline benchmark: the same H.264 packets through
//   StreamBase -> PacketSinkDeCoder -> FrameSinkVideoCache (with a render
//   thread taking pictures)
// and through a bare libavcodec send/receive loop. Prints frames per second of
// both, their ratio, the time from a packet's push to the cache's PushFrame
// (p50/p95/p99, and the same percentiles of the bare decode for comparison),
// resident memory growth after warm-up, and peak RSS.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchMedia.h"
#include "bench/support/BenchFigures.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/graph/StreamBase.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/TestMedia.h"

namespace {

using namespace bench;

std::vector<media::AVPacketPtr> Packets(const testmedia::EncodedVideo& video) {
    std::vector<media::AVPacketPtr> out;
    int64_t pts = 0;
    for (const auto& au : video.accessUnits)
        out.push_back(testmedia::MakePacket(au, pts++));
    return out;
}

struct RunResult {
    double seconds = 0;
    std::vector<double> perFrameUs;  // bare: decode; pipeline: push -> cache
    std::vector<double> graphUs;     // pipeline: time spent in the graph besides decoding
    long rssAfterWarmupKb = 0, rssEndKb = 0;
    int frames = 0;
};

RunResult BareLoop(const testmedia::EncodedVideo& video, const std::vector<media::AVPacketPtr>& packets) {
    media::AVCodecContextPtr ctx = OpenBareDecoder(video);
    media::AVFramePtr frame = media::MakeFrame();
    media::AVPacketPtr pkt = media::MakePacket();
    RunResult r;
    r.perFrameUs.reserve(packets.size());
    const auto start = Clock::now();
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto t0 = Clock::now();
        av_packet_ref(pkt.get(), packets[i].get());
        avcodec_send_packet(ctx.get(), pkt.get());
        if (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            ++r.frames;
            av_frame_unref(frame.get());
        }
        av_packet_unref(pkt.get());
        r.perFrameUs.push_back(Micros(Clock::now() - t0));
        if (i == 100)
            r.rssAfterWarmupKb = RssKb();
    }
    r.seconds = Seconds(Clock::now() - start);
    r.rssEndKb = RssKb();
    return r;
}

// The video cache as the frame sees it, stamping when each picture arrives.
class TimedVideoCache : public FrameSinkVideoCache {
public:
    bool PushFrame(AVFrame* frame) override {
        arrived = Clock::now();
        bool ok = FrameSinkVideoCache::PushFrame(frame);
        pushed = Clock::now();
        return ok;
    }
    Clock::time_point arrived, pushed;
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
        result.perFrameUs.reserve(m_packets.size());
        const auto start = Clock::now();
        for (size_t i = 0; i < m_packets.size(); ++i) {
            const auto t0 = Clock::now();
            m_cache.arrived = t0;
            av_packet_ref(pkt.get(), m_packets[i].get());
            PushPacket(pkt.get(), nullptr);
            const auto t1 = Clock::now();
            av_packet_unref(pkt.get());
            result.perFrameUs.push_back(Micros(m_cache.arrived - t0));
            // What the graph adds around the decode: the cache's own push and
            // the way back from it (frame unreference, returns).
            result.graphUs.push_back(Micros(m_cache.pushed - m_cache.arrived) + Micros(t1 - m_cache.pushed));
            if (i == 100)
                result.rssAfterWarmupKb = RssKb();
        }
        result.seconds = Seconds(Clock::now() - start);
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
    stream.result.frames = static_cast<int>(packets.size());
    return stream.result;
}

void RunSize(int width, int height, int frames) {
    const testmedia::H264Options o = PhoneStream(width, height, frames);
    std::printf("\n== %dx%d, %d frames at 60 fps, 8 Mbit/s H.264 (libx264 superfast, no B-frames)\n", width,
                height, frames);
    std::fflush(stdout);
    const auto video = testmedia::MakeH264(o);
    const auto packets = Packets(video);

    // Rounds alternate the two so that both see the same machine load; the
    // ratio is taken per round and its median reported.
    RunResult bestBare, bestPipe;
    int rendered = 0;
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        RunResult bare = BareLoop(video, packets);
        int r = 0;
        RunResult pipe = Pipeline(video, packets, r);
        ratios.push_back((pipe.frames / pipe.seconds) / (bare.frames / bare.seconds));
        if (round == 0 || bare.seconds < bestBare.seconds)
            bestBare = std::move(bare);
        if (round == 0 || pipe.seconds < bestPipe.seconds) {
            bestPipe = std::move(pipe);
            rendered = r;
        }
    }
    const double bareFps = bestBare.frames / bestBare.seconds;
    const double pipeFps = bestPipe.frames / bestPipe.seconds;
    std::printf("bare decode loop : %8.1f frames/s (best of 5)\n", bareFps);
    std::printf("pipeline         : %8.1f frames/s (best of 5; render thread took %d pictures)\n", pipeFps, rendered);
    std::printf("ratio pipeline/bare: best %.3f, median of rounds %.3f\n", pipeFps / bareFps, Percentile(ratios, 50));
    std::printf("graph time us    : p50 %8.2f  p95 %8.2f  p99 %8.2f  (cache push + way back, per frame)\n",
                Percentile(bestPipe.graphUs, 50), Percentile(bestPipe.graphUs, 95), Percentile(bestPipe.graphUs, 99));
    std::printf("push -> cache us : p50 %8.1f  p95 %8.1f  p99 %8.1f\n", Percentile(bestPipe.perFrameUs, 50),
                Percentile(bestPipe.perFrameUs, 95), Percentile(bestPipe.perFrameUs, 99));
    std::printf("bare decode us   : p50 %8.1f  p95 %8.1f  p99 %8.1f\n", Percentile(bestBare.perFrameUs, 50),
                Percentile(bestBare.perFrameUs, 95), Percentile(bestBare.perFrameUs, 99));
    std::printf("difference us    : p50 %8.1f  p95 %8.1f  p99 %8.1f\n",
                Percentile(bestPipe.perFrameUs, 50) - Percentile(bestBare.perFrameUs, 50),
                Percentile(bestPipe.perFrameUs, 95) - Percentile(bestBare.perFrameUs, 95),
                Percentile(bestPipe.perFrameUs, 99) - Percentile(bestBare.perFrameUs, 99));
    const int steady = frames - 101;
    std::printf("RSS growth after warm-up: bare %ld kB, pipeline %ld kB (%.2f kB/frame)\n",
                bestBare.rssEndKb - bestBare.rssAfterWarmupKb, bestPipe.rssEndKb - bestPipe.rssAfterWarmupKb,
                steady > 0 ? double(bestPipe.rssEndKb - bestPipe.rssAfterWarmupKb) / steady : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    int frames = argc > 1 ? std::max(200, std::atoi(argv[1])) : 600;
    RunSize(1080, 2400, frames);
    RunSize(1920, 1080, frames);
    std::printf("\npeak RSS: %ld kB\n", PeakRssKb());
    return 0;
}

// iPhone session benchmark: H.264 from a simulated iPhone through the
// stand-in library, the receiver, the session's video ring and demultiplexer
// into the frame's decoder and newest-frame cache, against a bare libavcodec
// loop over the same packets. Prints the whole process's CPU per picture of
// both, each run flat out on a thread of its own (the session's decoder runs
// on its receive thread, the bare loop on a plain thread), warm and
// interleaved (session, bare, session, bare, ...); the time from the
// library's video callback to the decoded picture at the phone's 60 fps pace
// (p50/p95/p99, bare decode beside it); how long the library's thread is held
// per packet; and resident memory growth.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "bench/support/BenchMedia.h"
#include "bench/support/BenchFigures.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplay/AirPlayServerManager.h"
#include "ios/airplaylib/ZvSimController.h"
#include "ios/session/AirPlayPlayManager.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/TestMedia.h"

namespace {

using namespace bench;

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

IZvSimController* Controller() {
    if (!IOS::AirPlayLibrary::Instance().IsLoaded())
        return nullptr;
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&Controller), &info);
    std::string self = info.dli_fname ? info.dli_fname : "";
    std::string path = self.substr(0, self.rfind('/') + 1) + IOS::AirPlayLibrary::kFileName;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto get = handle ? reinterpret_cast<ZvSimGetControllerFn>(dlsym(handle, "ZvSim_GetController")) : nullptr;
    return get ? get() : nullptr;
}

// The frame's newest-frame cache, stamping each picture by its pts.
class TimedCache : public FrameSinkVideoCache {
public:
    bool PushFrame(AVFrame* frame) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            arrived[frame->pts] = Clock::now();
        }
        return FrameSinkVideoCache::PushFrame(frame);
    }
    std::mutex mutex;
    std::map<int64_t, Clock::time_point> arrived;
};

class Page : public IOS::IAirPlayConnectNotify {
public:
    bool OnConnectQuery(int, const char*, int) override { return true; }
    IOS::AirPlayPlayManager* OnSessionStart(int, const std::wstring*) override { return session; }
    void OnSessionEnd(int) override {}
    IOS::AirPlayPlayManager* session = nullptr;
};

struct Result {
    double seconds = 0;
    double cpuSeconds = 0;  // the whole process, from the first packet to the last picture
    int frames = 0;
    std::vector<double> latencyUs;  // callback -> decoded picture
    std::vector<double> heldUs;     // library thread inside the video callback
    long rssGrowthKb = 0;
};

Result RunSession(IZvSimController* sim, const testmedia::EncodedVideo& video, int paceFps) {
    IOS::AirPlayServerManager receiver;
    Page page;
    TimedCache cache;
    PacketSinkDeCoder decoder;
    decoder.AddSink(&cache);
    auto* session = new IOS::AirPlayPlayManager();
    session->VideoStream().AddSink(&decoder);
    page.session = session;
    receiver.SetListener(&page);
    receiver.StartServer("bench", 1920, 1080, 5);
    int id = sim->Connect("bench-phone", "bench", 5000);
    sim->VideoSize(id, static_cast<float>(video.width), static_cast<float>(video.height));

    // No render thread takes the pictures: the cache keeps only the newest, and
    // the CPU measured is the session's alone.
    Result r;
    std::vector<Clock::time_point> sent(video.accessUnits.size());
    std::mutex heldMutex;
    long rssWarm = 0;
    const double cpuStart = ProcessCpuSeconds();
    const auto start = Clock::now();
    for (size_t i = 0; i < video.accessUnits.size(); ++i) {
        if (paceFps > 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / paceFps));
        const auto& au = video.accessUnits[i];
        sim->Invoke(id, [&, i](IAirPlayServerInterface* n, int sid) {
            sent[i] = Clock::now();
            n->OnVideoData(sid, au.data(), static_cast<int>(au.size()), 0, static_cast<int64_t>(i));
            std::lock_guard<std::mutex> lock(heldMutex);
            r.heldUs.push_back(Micros(Clock::now() - sent[i]));
        });
        if (i == 100) {
            sim->Flush(id, 10000);
            rssWarm = RssKb();
        }
    }
    sim->Flush(id, 30000);
    // Wait for the last picture.
    const int64_t last = static_cast<int64_t>(video.accessUnits.size()) - 1;
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            if (cache.arrived.count(last))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.seconds = Seconds(Clock::now() - start);
    r.cpuSeconds = ProcessCpuSeconds() - cpuStart;
    r.rssGrowthKb = RssKb() - rssWarm;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        r.frames = static_cast<int>(cache.arrived.size());
        for (const auto& [pts, t] : cache.arrived)
            r.latencyUs.push_back(Micros(t - sent[static_cast<size_t>(pts)]));
    }
    session->Stop();
    session->Join();
    delete session;
    receiver.StopServer();
    receiver.IsServerStopped(10000);
    return r;
}

// The bare loop on a thread of its own, as the session decodes on its
// receive thread: per-packet times and the whole process's CPU seconds.
std::vector<double> BareDecode(const testmedia::EncodedVideo& video, double& seconds, double& cpuSeconds) {
    std::vector<double> us;
    std::thread worker([&] {
        media::AVCodecContextPtr ctx = OpenBareDecoder(video);
        media::AVFramePtr frame = media::MakeFrame();
        const double cpuStart = ProcessCpuSeconds();
        const auto start = Clock::now();
        for (const auto& au : video.accessUnits) {
            const auto t0 = Clock::now();
            media::AVPacketPtr pkt = testmedia::MakePacket(au);
            avcodec_send_packet(ctx.get(), pkt.get());
            if (avcodec_receive_frame(ctx.get(), frame.get()) >= 0)
                av_frame_unref(frame.get());
            us.push_back(Micros(Clock::now() - t0));
        }
        seconds = Seconds(Clock::now() - start);
        cpuSeconds = ProcessCpuSeconds() - cpuStart;
    });
    worker.join();
    return us;
}

void RunSize(IZvSimController* sim, int width, int height, int frames) {
    const testmedia::H264Options o = PhoneStream(width, height, frames);
    std::printf("\n== %dx%d, %d frames, 8 Mbit/s H.264 (libx264 superfast, no B-frames)\n", width, height, frames);
    std::fflush(stdout);
    const auto video = testmedia::MakeH264(o);

    // Warm first (decoder tables, allocator, the library's threads), then
    // interleaved so a change in the machine's load touches both alike.
    double bareSeconds = 0, bareCpu = 0;
    std::vector<double> bare = BareDecode(video, bareSeconds, bareCpu);
    Result flat = RunSession(sim, video, 0);
    std::vector<double> sessionMs, bareMs;
    for (int round = 0; round < 3; ++round) {
        flat = RunSession(sim, video, 0);
        if (flat.frames > 0) sessionMs.push_back(1000.0 * flat.cpuSeconds / flat.frames);
        bare = BareDecode(video, bareSeconds, bareCpu);
        bareMs.push_back(1000.0 * bareCpu / frames);
    }
    auto figures = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof(text), "%.2f / %.2f / %.2f", v.front(), v[v.size() / 2], v.back());
        return std::string(text);
    };
    std::printf("flat out, CPU per picture (whole process, min / median / max of 3 interleaved): session %s ms, "
                "bare decode %s ms, ratio of medians %.2f\n",
                figures(sessionMs).c_str(), figures(bareMs).c_str(),
                Percentile(sessionMs, 50) / Percentile(bareMs, 50));
    std::printf("flat out (last round): session %.1f fps (%d of %d pictures), bare decode %.1f fps\n",
                flat.frames / flat.seconds, flat.frames, frames, frames / bareSeconds);
    std::printf("flat out: library thread held per packet p50 %.0f us, p99 %.0f us (ring of 3 full)\n",
                Percentile(flat.heldUs, 50), Percentile(flat.heldUs, 99));
    Result paced = RunSession(sim, video, 60);
    std::printf("60 fps: callback -> picture p50 %.0f us, p95 %.0f us, p99 %.0f us; bare decode p50 %.0f us, "
                "p95 %.0f us, p99 %.0f us\n",
                Percentile(paced.latencyUs, 50), Percentile(paced.latencyUs, 95), Percentile(paced.latencyUs, 99),
                Percentile(bare, 50), Percentile(bare, 95), Percentile(bare, 99));
    std::printf("60 fps: library thread held per packet p50 %.0f us, p99 %.0f us; %d of %d pictures\n",
                Percentile(paced.heldUs, 50), Percentile(paced.heldUs, 99), paced.frames, frames);
    std::printf("resident memory growth after warm-up: flat out %ld KiB, 60 fps %ld KiB\n", flat.rssGrowthKb,
                paced.rssGrowthKb);
}

}  // namespace

int main() {
    av_log_set_level(AV_LOG_ERROR);
    IZvSimController* sim = Controller();
    if (!sim) {
        std::fprintf(stderr, "the stand-in AirPlay library is missing: %s\n",
                     IOS::AirPlayLibrary::Instance().LoadError().c_str());
        return 1;
    }
    RunSize(sim, 720, 1280, 600);
    RunSize(sim, 1080, 2400, 300);
    return 0;
}

// Render benchmark: 1080 x 2400 phone pictures (decoded from the phone
// stream) pushed into the newest-frame cache at 60 fps and presented by video
// windows, with SDL's software renderer and with its default renderer, one
// window and two at once. Prints presented frames per second, the render
// thread's CPU per presented picture next to the decode cost of the same
// picture, and the time from FrameSinkVideoCache::PushFrame to present
// (p50/p99). Needs an X display: run it under xvfb-run (or a desktop).
#include <QApplication>
#include <QWidget>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/SDlgPlayWnd.h"
#include "bench/support/BenchFigures.h"
#include "bench/support/BenchMedia.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/QtPump.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SResProvider.h"
#include "uikit/soui/ThemeLoader.h"

namespace {

using namespace bench;

constexpr int kWidth = 1080, kHeight = 2400, kFps = 60;
constexpr double kRunSeconds = 5.0;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Decodes the phone stream; returns the CPU seconds per decoded picture and
// keeps a few pictures to push.
double DecodePictures(std::vector<media::AVFramePtr>* keep, size_t keepCount) {
    testmedia::EncodedVideo video = testmedia::MakeH264(PhoneStream(kWidth, kHeight, 90));
    media::AVCodecContextPtr ctx = OpenBareDecoder(video);
    media::AVFramePtr frame = media::MakeFrame();
    int frames = 0;
    const double cpu0 = ThreadCpuSeconds();
    int64_t pts = 0;
    for (const auto& au : video.accessUnits) {
        media::AVPacketPtr pkt = testmedia::MakePacket(au, pts++);
        avcodec_send_packet(ctx.get(), pkt.get());
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            ++frames;
            if (keep->size() < keepCount) keep->emplace_back(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
        }
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    return frames ? cpu / frames : 0;
}

struct WindowRun {
    SDlgPlayWnd* play = nullptr;
    FrameSinkVideoCache cache;
    std::mutex mutex;
    std::vector<double> latencyUs;
    double renderCpu = 0;  // seconds of the render thread, up to its last present
    double cpuAtStart = -1;
};

struct Result {
    std::string renderer;
    double fps = 0;
    double cpuMsPerFrame = 0;
    double p50 = 0, p99 = 0;
};

Result Run(const char* driver, int windows, const std::vector<media::AVFramePtr>& pictures) {
    if (driver) SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    else SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    std::vector<std::unique_ptr<WindowRun>> runs;
    for (int i = 0; i < windows; ++i) {
        auto run = std::make_unique<WindowRun>();
        run->cache.Open(nullptr);
        run->play = new SDlgPlayWnd(true);
        run->play->Create(nullptr, 0, 0, 10 + i * 450, 10, 432, 960);
        ::ShowWindow(run->play->m_hWnd, SW_SHOW);
        run->play->SetFrameRate(kFps);
        run->play->SetFillMode(false);
        WindowRun* r = run.get();
        run->play->SetPresentHook([r](int64_t pts) {
            const double cpu = ThreadCpuSeconds();
            std::lock_guard<std::mutex> lock(r->mutex);
            if (r->cpuAtStart < 0) r->cpuAtStart = cpu;
            r->renderCpu = cpu - r->cpuAtStart;
            r->latencyUs.push_back(static_cast<double>(NowUs() - pts));
        });
        runs.push_back(std::move(run));
    }
    testsupport::PumpUntil([] { return false; }, 300);
    for (auto& r : runs) r->play->StartRender(&r->cache);

    // The decoder's side: a new picture every 1/60 s, stamped with its push time.
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        auto next = Clock::now();
        size_t i = 0;
        while (!stop.load()) {
            for (auto& r : runs) {
                media::AVFramePtr f(av_frame_clone(pictures[i % pictures.size()].get()));
                f->pts = NowUs();
                r->cache.PushFrame(f.get());
            }
            ++i;
            next += std::chrono::microseconds(1000000 / kFps);
            std::this_thread::sleep_until(next);
        }
    });
    // Warm-up, then the measured part.
    testsupport::PumpUntil([] { return false; }, 1000);
    for (auto& r : runs) {
        std::lock_guard<std::mutex> lock(r->mutex);
        r->latencyUs.clear();
        r->cpuAtStart = -1;
        r->renderCpu = 0;
    }
    const uint64_t presents0 = runs[0]->play->GetPresentCount();
    const auto t0 = Clock::now();
    testsupport::PumpUntil([] { return false; }, static_cast<int>(kRunSeconds * 1000));
    const double seconds = Seconds(Clock::now() - t0);
    const uint64_t presents = runs[0]->play->GetPresentCount() - presents0;
    stop = true;
    pusher.join();

    Result res;
    res.renderer = runs[0]->play->GetRendererName();
    res.fps = presents / seconds;
    std::vector<double> all;
    double cpu = 0;
    size_t n = 0;
    for (auto& r : runs) {
        r->play->StopRender();
        std::lock_guard<std::mutex> lock(r->mutex);
        all.insert(all.end(), r->latencyUs.begin(), r->latencyUs.end());
        cpu += r->renderCpu;
        n += r->latencyUs.size();
    }
    res.cpuMsPerFrame = n ? cpu * 1000 / n : 0;
    res.p50 = Percentile(all, 50) / 1000;
    res.p99 = Percentile(all, 99) / 1000;
    for (auto& r : runs) ::DestroyWindow(r->play->m_hWnd);  // each deletes itself
    testsupport::PumpUntil([] { return false; }, 200);
    return res;
}

}  // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_render needs an X display: xvfb-run -s '-screen 0 1920x1200x24' bench_render\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    EnsureQApplication();
    CQtWindowBackend::Install();
    SOUI::SApplication app(L"BenchHost");
    // The video window's layout from the program's resources.
    std::unique_ptr<SOUI::IResProvider> provider = SOUI::CreateExeResProvider();
    app.AddResProvider(provider.get());

    std::vector<media::AVFramePtr> pictures;
    const double decodeMs = DecodePictures(&pictures, 12) * 1000;
    std::printf("picture %dx%d YUV420P, pushed at %d fps for %.0f s per run; decode CPU %.2f ms/picture\n", kWidth,
                kHeight, kFps, kRunSeconds, decodeMs);
    std::printf("%-9s %-8s %7s %9s %14s %12s %12s\n", "renderer", "windows", "fps", "cpu ms/f", "cpu vs decode",
                "push->p50", "push->p99");
    for (const char* driver : {"software", static_cast<const char*>(nullptr)}) {
        for (int windows : {1, 2}) {
            Result r = Run(driver, windows, pictures);
            std::printf("%-9s %-8d %7.1f %9.2f %13.2fx %9.2f ms %9.2f ms\n", r.renderer.c_str(), windows, r.fps,
                        r.cpuMsPerFrame, decodeMs > 0 ? r.cpuMsPerFrame / decodeMs : 0, r.p50, r.p99);
        }
    }
    app.RemoveResProvider(provider.get());
    return 0;
}

// Render benchmark: 1080 x 2400 phone-screen pictures (decoded from a phone-
// like stream) pushed into the newest-frame caches at 60 fps and presented by
// real video windows, one window and five at once, with SDL's software
// renderer, its OpenGL renderer and the renderer the program picks itself.
// Prints, per run: pictures per second of each window; the whole process's
// CPU per presented picture (every thread: render threads, the rasteriser's
// own threads, the UI thread and the pusher), and of that the render threads
// and the rasteriser threads, next to the single-threaded decode cost of the
// same picture (as ratios: the process's, and the drawing's = render plus
// rasteriser threads); the time from FrameSinkVideoCache::PushFrame to
// SDL_RenderPresent (p50/p99). Then the idle CPU of a rendering window that
// gets no pictures. Needs an X display wide enough for five 432-pixel windows:
//   xvfb-run -s '-screen 0 2400x1100x24' bench_render [seconds]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchFigures.h"
#include "bench/support/BenchMedia.h"
#include "bench/support/BenchWindows.h"
#include "media/sink/FrameSinkVideoCache.h"

namespace {

using namespace bench;

constexpr int kWidth = 1080, kHeight = 2400, kFps = 60;
constexpr int kWindowW = 432, kWindowH = 960;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Decodes the phone stream on this thread, warm (a second pass is measured);
// returns the CPU seconds per picture and keeps a few pictures to push.
double DecodePictures(std::vector<media::AVFramePtr>* keep, size_t keepCount) {
    const testmedia::EncodedVideo video = testmedia::MakeH264(PhoneScreenStream(kWidth, kHeight, 120));
    double cpu = 0;
    int frames = 0;
    for (int pass = 0; pass < 2; ++pass) {
        media::AVCodecContextPtr ctx = OpenBareDecoder(video);
        media::AVFramePtr frame = media::MakeFrame();
        const double cpu0 = ThreadCpuSeconds();
        frames = 0;
        for (const auto& au : video.accessUnits) {
            media::AVPacketPtr pkt = testmedia::MakePacket(au, frames);
            avcodec_send_packet(ctx.get(), pkt.get());
            while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
                ++frames;
                if (pass == 0 && keep->size() < keepCount) keep->emplace_back(av_frame_clone(frame.get()));
                av_frame_unref(frame.get());
            }
        }
        cpu = ThreadCpuSeconds() - cpu0;
    }
    return frames ? cpu / frames : 0;
}

struct WindowRun {
    SDlgPlayWnd* play = nullptr;
    FrameSinkVideoCache cache;
    std::mutex mutex;
    std::vector<double> latencyUs;
    double renderCpuFirst = -1, renderCpuLast = 0;  // the render thread's CPU at presents
    bool measuring = false;
};

struct Result {
    std::string renderer;
    std::vector<double> fps;  // per window
    double processMs = 0, renderMs = 0, rasterMs = 0;
    double p50 = 0, p99 = 0;
};

Result Run(const char* driver, int windows, int seconds, const std::vector<media::AVFramePtr>& pictures) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver ? driver : "");
    // Naming a driver turns SDL's command batching off; the program names none.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    std::vector<std::unique_ptr<WindowRun>> runs;
    for (int i = 0; i < windows; ++i) {
        auto run = std::make_unique<WindowRun>();
        run->cache.Open(nullptr);
        run->play = OpenVideoWindow(10 + i * (kWindowW + 16), 10, kWindowW, kWindowH, kFps);
        WindowRun* r = run.get();
        run->play->SetPresentHook([r](int64_t pts) {
            const double cpu = ThreadCpuSeconds();
            const int64_t now = NowUs();
            std::lock_guard<std::mutex> lock(r->mutex);
            if (!r->measuring) return;
            if (r->renderCpuFirst < 0) r->renderCpuFirst = cpu;
            r->renderCpuLast = cpu;
            r->latencyUs.push_back(static_cast<double>(now - pts));
        });
        runs.push_back(std::move(run));
    }
    RunEventsFor(300);
    for (auto& r : runs) r->play->StartRender(&r->cache);

    // The decoders' side: a new picture every 1/60 s, stamped with its push time.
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
    RunEventsFor(1500);  // warm-up: renderers made, textures allocated
    std::vector<uint64_t> presents0;
    for (auto& r : runs) {
        std::lock_guard<std::mutex> lock(r->mutex);
        r->measuring = true;
        presents0.push_back(r->play->GetPresentCount());
    }
    const double process0 = ProcessCpuSeconds(), raster0 = NamedThreadsCpuSeconds("llvmpipe");
    const auto t0 = Clock::now();
    RunEventsFor(seconds * 1000);
    const double elapsed = Seconds(Clock::now() - t0);
    const double processCpu = ProcessCpuSeconds() - process0;
    const double rasterCpu = NamedThreadsCpuSeconds("llvmpipe") - raster0;
    uint64_t presents = 0;
    Result res;
    for (size_t i = 0; i < runs.size(); ++i) {
        const uint64_t n = runs[i]->play->GetPresentCount() - presents0[i];
        presents += n;
        res.fps.push_back(static_cast<double>(n) / elapsed);
    }
    stop = true;
    pusher.join();

    res.renderer = runs[0]->play->GetRendererName();
    std::vector<double> all;
    double renderCpu = 0;
    for (auto& r : runs) {
        r->play->StopRender();
        std::lock_guard<std::mutex> lock(r->mutex);
        all.insert(all.end(), r->latencyUs.begin(), r->latencyUs.end());
        if (r->renderCpuFirst >= 0) renderCpu += r->renderCpuLast - r->renderCpuFirst;
    }
    if (presents > 0) {
        res.processMs = processCpu * 1000 / static_cast<double>(presents);
        res.renderMs = renderCpu * 1000 / static_cast<double>(presents);
        res.rasterMs = rasterCpu * 1000 / static_cast<double>(presents);
    }
    res.p50 = Percentile(all, 50) / 1000;
    res.p99 = Percentile(all, 99) / 1000;
    for (auto& r : runs) ::DestroyWindow(r->play->m_hWnd);  // each deletes itself
    RunEventsFor(200);
    return res;
}

// CPU of one rendering window that gets no pictures, in percent of one core.
double IdleCpuPercent(int seconds) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    FrameSinkVideoCache cache;
    cache.Open(nullptr);
    SDlgPlayWnd* play = OpenVideoWindow(10, 10, kWindowW, kWindowH, kFps);
    play->StartRender(&cache);
    RunEventsFor(1500);
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    RunEventsFor(seconds * 1000);
    const double percent = 100.0 * (ProcessCpuSeconds() - cpu0) / Seconds(Clock::now() - t0);
    play->StopRender();
    ::DestroyWindow(play->m_hWnd);
    RunEventsFor(200);
    return percent;
}

std::string FpsFigures(std::vector<double> fps) {
    std::sort(fps.begin(), fps.end());
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f / %.1f / %.1f", fps.front(), fps[fps.size() / 2], fps.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    BenchToolkit toolkit;
    if (!toolkit.Start("bench_render")) return 2;

    // The software renderer as the program makes it: straight into the X
    // window through shared memory (SDL would otherwise put its picture on an
    // OpenGL texture of the window, drawn by the same CPU rasteriser again).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::vector<media::AVFramePtr> pictures;
    const double decodeMs = DecodePictures(&pictures, 12) * 1000;
    std::printf("picture %dx%d YUV420P (phone screen, 8 Mbit/s H.264), pushed at %d fps, %d s per run, "
                "windows %dx%d; load average %.1f\n",
                kWidth, kHeight, kFps, seconds, kWindowW, kWindowH, LoadAverage());
    std::printf("decode CPU (bare libavcodec, one thread, warm): %.2f ms/picture\n", decodeMs);
    std::printf("%-9s %-8s %-7s %-20s %11s %11s %11s %9s %9s %9s %9s\n", "asked", "renderer", "windows",
                "fps min/median/max", "process", "render thr", "rasteriser", "vs decode", "drawing", "push->p50",
                "push->p99");
    std::printf("%-46s %11s %11s %11s\n", "", "ms/picture", "ms/picture", "ms/picture");
    for (const char* driver : {"software", "opengl", static_cast<const char*>(nullptr)}) {
        for (int windows : {1, 5}) {
            Result r = Run(driver, windows, seconds, pictures);
            // Drawing: the render threads and the rasteriser's, against the decode of the same picture.
            std::printf("%-9s %-8s %-7d %-20s %11.2f %11.2f %11.2f %8.2fx %8.2fx %6.2f ms %6.2f ms\n",
                        driver ? driver : "default", r.renderer.c_str(), windows, FpsFigures(r.fps).c_str(),
                        r.processMs, r.renderMs, r.rasterMs, decodeMs > 0 ? r.processMs / decodeMs : 0,
                        decodeMs > 0 ? (r.renderMs + r.rasterMs) / decodeMs : 0, r.p50, r.p99);
            std::fflush(stdout);
        }
    }
    std::printf("idle: one rendering window without pictures: %.3f %% of one core (load average %.1f)\n",
                IdleCpuPercent(seconds), LoadAverage());
    return 0;
}

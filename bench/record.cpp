// Recording cost: 10 s of a 1080x2400 60 fps phone stream (made by the
// test-media factory, decoded as it arrives) recorded to MP4 with software
// H.264 at the "high" rate factor, with sound. The same decoded pictures, as
// the recorder samples them (30 a second), are then encoded by the ffmpeg
// command-line tool with the same encoder settings. Prints the recorder's CPU
// seconds per recorded second, the ratio to ffmpeg, missed ticks, the A/V
// duration mismatch in the file and the peak RSS. Figures only; no pass/fail.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/recorder/EnCoderManager.h"
#include "media/recorder/FrameCache.h"
#include "support/TestMedia.h"

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 2400;
constexpr int kFps = 60;
constexpr int kDistinctFrames = 120;  // played in a loop (key frame every 60)
constexpr int kSeconds = 10;

double ProcessCpu() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Decodes the stream in a loop.
class Decoder {
public:
    explicit Decoder(const testmedia::EncodedVideo& video) : m_video(video) {
        auto par = video.MakeParameters();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_ctx.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(m_ctx.get(), par.get());
        avcodec_open2(m_ctx.get(), codec, nullptr);
    }
    // The next picture (reference valid until the next call).
    AVFrame* Next() {
        for (;;) {
            auto pkt = testmedia::MakePacket(m_video.accessUnits[m_index % m_video.accessUnits.size()], m_index);
            ++m_index;
            avcodec_send_packet(m_ctx.get(), pkt.get());
            av_frame_unref(m_frame.get());
            if (avcodec_receive_frame(m_ctx.get(), m_frame.get()) == 0)
                return m_frame.get();
        }
    }

private:
    const testmedia::EncodedVideo& m_video;
    media::AVCodecContextPtr m_ctx;
    media::AVFramePtr m_frame = media::MakeFrame();
    size_t m_index = 0;
};

struct Waiter : IEnCoderResult {
    std::mutex m;
    std::condition_variable c;
    bool done = false;
    void OnEnCoderEnd() override {
        std::lock_guard<std::mutex> l(m);
        done = true;
        c.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m);
        c.wait(l, [&] { return done; });
    }
};

struct Durations {
    double video = 0, audio = 0;
    int videoPackets = 0;
};

Durations ReadDurations(const std::string& path) {
    Durations d;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return d;
    avformat_find_stream_info(ic, nullptr);
    std::vector<int64_t> first(ic->nb_streams, INT64_MAX), end(ic->nb_streams, INT64_MIN);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const int i = pkt->stream_index;
        if (pkt->pts != AV_NOPTS_VALUE) {
            first[i] = std::min(first[i], pkt->pts);
            end[i] = std::max(end[i], pkt->pts + pkt->duration);
        }
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            ++d.videoPackets;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const double secs = first[i] == INT64_MAX ? 0 : (end[i] - first[i]) * av_q2d(ic->streams[i]->time_base);
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            d.video = secs;
        else if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            d.audio = secs;
    }
    avformat_close_input(&ic);
    return d;
}

// ffmpeg encodes the pictures the recorder sampled (every second one of the
// 60 fps stream) with the recorder's settings; its CPU seconds.
double FfmpegCpu(const testmedia::EncodedVideo& video, const std::string& out, int pictures) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[0], 0);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                                     "yuv420p", "-s", size, "-r", "30", "-i", "-", "-c:v", "libx264", "-crf", "17",
                                     "-bf", "2", "-g", "250", "-qcomp", "0.5", "-pix_fmt", "yuv420p", "-an", "-y", out};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    close(pipeFds[0]);
    Decoder decoder(video);
    std::vector<uint8_t> row;
    for (int i = 0; i < pictures * 2; ++i) {
        AVFrame* f = decoder.Next();
        if (i % 2)
            continue;
        for (int p = 0; p < 3; ++p) {
            const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
            for (int y = 0; y < h; ++y) {
                const uint8_t* src = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
                for (ssize_t done = 0; done < w;) {
                    const ssize_t n = write(pipeFds[1], src + done, w - done);
                    if (n <= 0)
                        break;
                    done += n;
                }
            }
        }
    }
    close(pipeFds[1]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    std::printf("making %d pictures of %dx%d...\n", kDistinctFrames, kWidth, kHeight);
    testmedia::H264Options o;
    o.width = kWidth;
    o.height = kHeight;
    o.frames = kDistinctFrames;
    o.fps = kFps;
    o.gop = 60;
    const testmedia::EncodedVideo video = testmedia::MakeH264(o);

    const auto dir = std::filesystem::temp_directory_path() / ("tovanel-bench-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "record.mp4").string();

    MediaCache::FrameCache cache;
    cache.Reset();

    // The phone: pictures at 60 a second and sound in 20 ms frames, pushed
    // into the cache's sinks as the decoders would.
    std::atomic<bool> stop{false};
    std::atomic<double> feederCpu{0};
    std::atomic<int> late{0};
    std::thread feeder([&] {
        Decoder decoder(video);
        const auto start = std::chrono::steady_clock::now();
        int64_t audioAt = 0;
        for (int i = 0; !stop; ++i) {
            cache.GetVideoSink()->PushFrame(decoder.Next());
            while (audioAt * kFps < static_cast<int64_t>(i + 1) * 48000) {
                auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, testmedia::Sine(440, 48000),
                                                   audioAt);
                cache.GetAudioSink()->PushFrame(f.get());
                audioAt += 960;
            }
            feederCpu = ThreadCpu();
            const auto next = start + std::chrono::microseconds(1000000LL * (i + 1) / kFps);
            if (std::chrono::steady_clock::now() > next)
                ++late;
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    EnCoderManager manager(&cache);
    Waiter waiter;
    manager.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.Crf = 17;
    param.UseHwEnCoder = false;
    if (manager.InitEnCoder(path.c_str(), &param) != 0) {
        std::printf("InitEnCoder failed: %s %s\n", manager.GetError().Func.c_str(), manager.GetError().Text.c_str());
        stop = true;
        feeder.join();
        return 1;
    }
    const double cpu0 = ProcessCpu(), feed0 = feederCpu;
    const auto wall0 = std::chrono::steady_clock::now();
    manager.Start();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    manager.Stop();
    waiter.Wait();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu1 = ProcessCpu(), feed1 = feederCpu;
    stop = true;
    feeder.join();
    const double recorderCpu = (cpu1 - cpu0) - (feed1 - feed0);
    const Durations d = ReadDurations(path);
    const int pictures = d.videoPackets;
    const double ffCpu = FfmpegCpu(video, (dir / "ffmpeg.mp4").string(), pictures);

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("recording: %.2f s wall, error \"%s\"\n", wall, manager.GetError().Text.c_str());
    std::printf("recorder CPU: %.2f s (%.3f CPU s per recorded second)\n", recorderCpu, recorderCpu / d.video);
    if (ffCpu >= 0)
        std::printf("ffmpeg CPU for the same %d pictures: %.2f s; recorder / ffmpeg = %.2f\n", pictures, ffCpu,
                    recorderCpu / ffCpu);
    else
        std::printf("ffmpeg could not be started\n");
    std::printf("ticks missed: %lld of %lld (pictures written %d)\n",
                static_cast<long long>(manager.VideoMission().MissedTicks()),
                static_cast<long long>(manager.VideoMission().MissedTicks() + manager.VideoMission().EncodedTicks()),
                pictures);
    std::printf("durations: video %.3f s, audio %.3f s, mismatch %.0f ms\n", d.video, d.audio,
                std::abs(d.video - d.audio) * 1000);
    std::printf("feeder fell behind %d times; peak RSS %.1f MB\n", late.load(), ru.ru_maxrss / 1024.0);
    std::filesystem::remove_all(dir);
    return 0;
}

// Recording cost: 10 s of a 1080x2400 60 fps phone stream (made by the
// test-media factory, 8 Mbit/s H.264, decoded as it arrives, with 48 kHz
// stereo sound in 20 ms frames) recorded to MP4 with software H.264 at the
// "high" rate factor, with sound. The same decoded pictures, as the recorder
// samples them (30 a second), and the same sound are then encoded by the
// ffmpeg command-line tool with the recorder's encoder settings: the very
// pictures the file holds (each picture carries the counter of its source
// picture, read back from the file), so that missed ticks under load do not
// make the two sides encode different pictures.
//
// Two rows: "phone", a picture like a phone's screen (status bar, a playing
// video, a scrolling list of text rows, navigation bar), the normal case;
// "hard", a moving texture over the whole picture that costs x264 several
// times more (a stress row: on 8 cores ffmpeg alone barely keeps up with it).
//
// Prints per row: the recorder's CPU seconds per recorded second and its
// ratio to ffmpeg's, missed ticks and the deepest the tick queue got, the
// A/V offsets in the file (start and end of both streams), how old each
// recorded picture was at its tick (from the feeder's push to the tick's
// time: the sampler takes the picture on the screen at the tick even while
// the encoder is behind), the recorder's own peak memory (resident memory
// above what the process held just before the recording: the test stream,
// its decoder and the feeder) next to ffmpeg's, and the load average around
// the run. Figures only; no pass/fail.
//
//   bench_record [phone|hard|both] [seconds]   (default: both, 10)
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchFigures.h"
#include "bench/support/BenchMedia.h"
#include "media/recorder/EnCoderManager.h"
#include "media/recorder/FrameCache.h"
#include "support/TestMedia.h"

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace {

using bench::Percentile;

constexpr int kWidth = 1080;
constexpr int kHeight = 2400;
constexpr int kFps = 60;
constexpr int kDistinctFrames = 120;  // played in a loop
constexpr int kSoundRate = 48000;
constexpr int kSoundFrame = 960;      // 20 ms
constexpr int kCrf = 17;

// The phone's sound: a quiet tone with a loud 5 ms click at the start of
// every second of samples, pushed together with picture 60 k (the click of
// second k), so the file shows where sound and pictures of one moment landed.
double SoundSample(int, int i) {
    if (i % kSoundRate < kSoundRate / 200)
        return 0.95;
    return 0.2 * std::sin(2 * M_PI * 440 * i / kSoundRate);
}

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

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Decodes the stream in a loop, on the caller's thread only (one decoder
// thread), so the caller's thread CPU time is all of the decoding.
class Decoder {
public:
    explicit Decoder(const testmedia::EncodedVideo& video) : m_video(video) {
        auto par = video.MakeParameters();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_ctx.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(m_ctx.get(), par.get());
        m_ctx->thread_count = 1;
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

struct StreamTimes {
    double start = 0, end = 0;
    int packets = 0;
};

struct FileTimes {
    StreamTimes video, audio;
};

FileTimes ReadTimes(const std::string& path) {
    FileTimes t;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return t;
    avformat_find_stream_info(ic, nullptr);
    std::vector<int64_t> first(ic->nb_streams, INT64_MAX), end(ic->nb_streams, INT64_MIN);
    std::vector<int> count(ic->nb_streams, 0);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const int i = pkt->stream_index;
        if (pkt->pts != AV_NOPTS_VALUE) {
            first[i] = std::min(first[i], pkt->pts);
            end[i] = std::max(end[i], pkt->pts + pkt->duration);
        }
        ++count[i];
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        StreamTimes s;
        if (first[i] != INT64_MAX) {
            const double tb = av_q2d(ic->streams[i]->time_base);
            s.start = first[i] * tb;
            s.end = end[i] * tb;
        }
        s.packets = count[i];
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            t.video = s;
        else if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            t.audio = s;
    }
    avformat_close_input(&ic);
    return t;
}

// Writes all of a buffer to a pipe; false when the reader went away.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

struct ChildCost {
    double cpuSeconds = -1;  // -1: it did not run to its end
    double peakMb = 0;
};

// ffmpeg encodes the source pictures the recorder's file holds (indices into
// the looped stream, ascending) and as much of the same sound, at 30 a
// second, with the recorder's settings: libx264 at crf 17 with two B-frames,
// a key frame every 250 pictures, qcomp 0.5, the recorder's nominal bit rate;
// AAC at 256 kbit/s, 44.1 kHz stereo.
ChildCost Ffmpeg(const testmedia::EncodedVideo& video, const std::string& out, const std::vector<int64_t>& sources) {
    ChildCost cost;
    const int pictures = static_cast<int>(sources.size());
    int videoPipe[2], soundPipe[2];
    if (pipe2(videoPipe, O_CLOEXEC) != 0)
        return cost;
    if (pipe2(soundPipe, O_CLOEXEC) != 0) {
        close(videoPipe[0]);
        close(videoPipe[1]);
        return cost;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, videoPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, soundPipe[0], 3);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string bitRate = std::to_string(static_cast<int64_t>(kWidth) * kHeight * 12);
    std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", "30", "-i", "pipe:0",
        "-f", "s16le", "-ar", std::to_string(kSoundRate), "-ac", "2", "-i", "pipe:3",
        "-map", "0:v", "-map", "1:a",
        "-c:v", "libx264", "-crf", std::to_string(kCrf), "-bf", "2", "-g", "250", "-qcomp", "0.5",
        "-b:v", bitRate, "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "256k", "-ar", "44100", "-ac", "2",
        "-y", out};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(videoPipe[0]);
    close(soundPipe[0]);
    if (spawned != 0) {
        close(videoPipe[1]);
        close(soundPipe[1]);
        return cost;
    }
    // Sound on a thread of its own, so that neither pipe waits for the other.
    const int64_t samples = static_cast<int64_t>(pictures) * kSoundRate / 30;
    std::thread sound([&] {
        const auto pcm = testmedia::MakePcmS16(kSoundRate, 2, kSoundFrame, testmedia::Sine(440, kSoundRate, 0.2));
        for (int64_t done = 0; done < samples; done += kSoundFrame)
            if (!WriteAll(soundPipe[1], pcm.data(), pcm.size()))
                break;
        close(soundPipe[1]);
    });
    Decoder decoder(video);
    int64_t at = -1;
    AVFrame* f = nullptr;  // the same source picture may be wanted twice in a row
    for (int64_t wanted : sources) {
        while (at < wanted) {
            f = decoder.Next();
            ++at;
        }
        bool ok = f != nullptr;
        for (int p = 0; p < 3 && ok; ++p) {
            const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
            for (int y = 0; y < h && ok; ++y)
                ok = WriteAll(videoPipe[1], f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], w);
        }
        if (!ok)
            break;
    }
    close(videoPipe[1]);
    sound.join();
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        cost.cpuSeconds =
            ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        cost.peakMb = ru.ru_maxrss / 1024.0;
    }
    return cost;
}

// The file's pictures in showing order: their tick and the source picture
// they show (the counter drawn into every picture of the looped stream).
struct RecordedPicture {
    int64_t tick = 0;
    int counter = -1;
};

// Decodes every frame of the file's best stream of the given type and hands
// each to `onFrame` with the stream's time base.
template <class OnFrame>
void ForEachDecodedFrame(const std::string& path, AVMediaType type, OnFrame&& onFrame) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return;
    avformat_find_stream_info(ic, nullptr);
    const int index = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVRational tb = ic->streams[index]->time_base;
        const AVCodec* codec = avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
        media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(ctx.get(), ic->streams[index]->codecpar);
        avcodec_open2(ctx.get(), codec, nullptr);
        media::AVPacketPtr pkt = media::MakePacket();
        media::AVFramePtr frame = media::MakeFrame();
        auto take = [&] {
            while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
                onFrame(frame.get(), tb);
                av_frame_unref(frame.get());
            }
        };
        while (av_read_frame(ic, pkt.get()) >= 0) {
            if (pkt->stream_index == index) {
                avcodec_send_packet(ctx.get(), pkt.get());
                take();
            }
            av_packet_unref(pkt.get());
        }
        avcodec_send_packet(ctx.get(), nullptr);
        take();
    }
    avformat_close_input(&ic);
}

// File times (seconds) where the sound's clicks begin.
std::vector<double> ReadClicks(const std::string& path) {
    std::vector<double> out;
    double lastLoud = -1;
    ForEachDecodedFrame(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* frame, AVRational tb) {
        if (frame->format != AV_SAMPLE_FMT_FLTP)
            return;
        const double at = frame->best_effort_timestamp * av_q2d(tb);
        const float* left = reinterpret_cast<const float*>(frame->extended_data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
            if (std::fabs(left[i]) < 0.6f)
                continue;
            const double t = at + static_cast<double>(i) / frame->sample_rate;
            if (lastLoud < 0 || t - lastLoud > 0.5)
                out.push_back(t);
            lastLoud = t;
        }
    });
    return out;
}

std::vector<RecordedPicture> ReadPictures(const std::string& path) {
    std::vector<RecordedPicture> out;
    ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* frame, AVRational tb) {
        RecordedPicture p;
        p.tick = av_rescale_q(frame->best_effort_timestamp, tb, AVRational{1, 30});
        p.counter = testmedia::ReadFrameCounter(frame);
        out.push_back(p);
    });
    return out;
}

void RunRow(const char* name, testmedia::PictureContent content, int seconds) {
    std::printf("\n== %s: %dx%d at %d fps, %d distinct pictures in a loop, %d s, load average %s\n", name, kWidth,
                kHeight, kFps, kDistinctFrames, seconds, LoadAverage().c_str());
    std::fflush(stdout);
    testmedia::H264Options o = bench::PhoneStream(kWidth, kHeight, kDistinctFrames);
    o.gop = 60;
    o.content = content;
    const testmedia::EncodedVideo video = testmedia::MakeH264(o);

    const auto dir = std::filesystem::temp_directory_path() / ("tovanel-bench-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (std::string(name) + ".mp4")).string();

    MediaCache::FrameCache cache;
    cache.Reset();

    // The phone: pictures at 60 a second and sound in 20 ms frames, pushed
    // into the cache's sinks as the decoders would.
    std::atomic<bool> stop{false};
    std::atomic<double> feederCpu{0};
    std::atomic<int> late{0};
    // When each source picture was pushed, in seconds from feederStart
    // (room for a feeder that runs on long after the recording ended).
    const auto feederStart = std::chrono::steady_clock::now();
    std::vector<double> pushedAt(static_cast<size_t>(kFps) * (seconds + 120), -1.0);
    std::thread feeder([&] {
        Decoder decoder(video);
        const auto start = feederStart;
        int64_t soundAt = 0;
        for (int i = 0; !stop; ++i) {
            AVFrame* picture = decoder.Next();
            if (static_cast<size_t>(i) < pushedAt.size())
                pushedAt[static_cast<size_t>(i)] =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cache.GetVideoSink()->PushFrame(picture);
            while (soundAt * kFps < static_cast<int64_t>(i + 1) * kSoundRate) {
                auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, kSoundRate, 2, kSoundFrame, SoundSample,
                                                   soundAt);
                cache.GetAudioSink()->PushFrame(f.get());
                soundAt += kSoundFrame;
            }
            feederCpu = ThreadCpu();
            const auto next = start + std::chrono::microseconds(1000000LL * (i + 1) / kFps);
            if (std::chrono::steady_clock::now() > next)
                ++late;
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Resident memory before the recording (what an earlier row freed handed
    // back first), and its peak while it runs.
    malloc_trim(0);
    const long baseKb = bench::RssKb();
    std::atomic<long> peakKb{baseKb};
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        while (watching) {
            peakKb = std::max(peakKb.load(), bench::RssKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    EnCoderManager manager(&cache);
    Waiter waiter;
    manager.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.Crf = kCrf;
    param.UseHwEnCoder = false;
    const double cpu0 = ProcessCpu(), feed0 = feederCpu;
    const auto wall0 = std::chrono::steady_clock::now();
    if (manager.InitEnCoder(path.c_str(), &param) != 0) {
        std::printf("InitEnCoder failed: %s %s\n", manager.GetError().Func.c_str(), manager.GetError().Text.c_str());
        watching = false;
        watcher.join();
        stop = true;
        feeder.join();
        return;
    }
    const auto startedAt = std::chrono::steady_clock::now();
    manager.Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    manager.Stop();
    waiter.Wait();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu1 = ProcessCpu(), feed1 = feederCpu;
    watching = false;
    watcher.join();
    stop = true;
    feeder.join();
    const double recorderCpu = (cpu1 - cpu0) - (feed1 - feed0);
    const FileTimes t = ReadTimes(path);
    const int pictures = t.video.packets;
    const std::string loadAfterRecording = LoadAverage();
    const double recorded = t.video.end - t.video.start;

    // Which source picture each recorded picture shows, and how old it was
    // at its tick: the tick's time minus the time the feeder pushed it.
    const std::vector<RecordedPicture> shown = ReadPictures(path);
    std::vector<int64_t> sources, sourceTicks;
    std::vector<double> ageMs;
    int unreadable = 0;
    const double startOffsetS = std::chrono::duration<double>(startedAt - feederStart).count();
    for (const RecordedPicture& p : shown) {
        if (p.counter < 0) {
            ++unreadable;
            continue;
        }
        // The smallest index from the previous one on that shows this counter
        // (a feeder that fell behind shows the same picture at two ticks).
        int64_t n = p.counter;
        const int64_t previous = sources.empty() ? 0 : sources.back();
        while (n < previous)
            n += kDistinctFrames;
        sources.push_back(n);
        sourceTicks.push_back(p.tick);
        if (static_cast<size_t>(n) < pushedAt.size() && pushedAt[static_cast<size_t>(n)] >= 0)
            ageMs.push_back((startOffsetS + p.tick / 30.0 - pushedAt[static_cast<size_t>(n)]) * 1000);
    }
    // Sound against pictures: each click's file time against the file time
    // of the first picture from the moment the click was pushed on (picture
    // 60 k); positive: the sound comes later than its picture. The pictures
    // are 1/30 s apart, so single values are only that exact.
    std::vector<double> avMs;
    const std::vector<double> clicks = ReadClicks(path);
    for (double click : clicks) {
        // The click's second: the one whose push time, seen from the
        // recording's start, lies nearest to the click's file time.
        int64_t best = -1;
        double bestDistance = 1e9;
        for (int64_t k = 0; static_cast<size_t>(k * kFps) < pushedAt.size(); ++k) {
            const double pushed = pushedAt[static_cast<size_t>(k * kFps)];
            if (pushed < 0)
                break;
            const double distance = std::abs(pushed - startOffsetS - click);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = k;
            }
        }
        for (size_t j = 0; best >= 0 && j < sources.size(); ++j) {
            if (sources[j] >= best * kFps) {
                avMs.push_back((click - sourceTicks[j] / 30.0) * 1000);
                break;
            }
        }
    }
    const std::string ffPath = (dir / (std::string(name) + "-ffmpeg.mp4")).string();
    const ChildCost ff = Ffmpeg(video, ffPath, sources);
    const int ffPictures = ReadTimes(ffPath).video.packets;
    // Only a complete ffmpeg run is a yardstick.
    const double ffCpu = ffPictures == static_cast<int>(sources.size()) ? ff.cpuSeconds : -1;

    std::printf("recording: %.2f s wall (stop included), error \"%s\", load average after %s\n", wall,
                manager.GetError().Text.c_str(), loadAfterRecording.c_str());
    std::printf("recorder CPU: %.2f s (%.3f CPU s per recorded second)\n", recorderCpu, recorderCpu / recorded);
    if (ffCpu >= 0)
        std::printf("ffmpeg CPU for the same %zu pictures and sound: %.2f s; recorder / ffmpeg = %.3f\n",
                    sources.size(), ffCpu, recorderCpu / ffCpu);
    else
        std::printf("ffmpeg did not encode them all: %d of %zu pictures, %.2f CPU s\n", ffPictures, sources.size(),
                    ff.cpuSeconds);
    const auto& mission = manager.VideoMission();
    std::printf("ticks missed: %lld of %lld (pictures written %d); deepest tick queue %lld\n",
                static_cast<long long>(mission.MissedTicks()),
                static_cast<long long>(mission.MissedTicks() + mission.EncodedTicks()), pictures,
                static_cast<long long>(mission.MaxQueueDepth()));
    std::printf("A/V: video %.3f..%.3f s, audio %.3f..%.3f s; offset at the start %.0f ms, at the end %.0f ms\n",
                t.video.start, t.video.end, t.audio.start, t.audio.end,
                std::abs(t.video.start - t.audio.start) * 1000, std::abs(t.video.end - t.audio.end) * 1000);
    if (!avMs.empty()) {
        std::string list;
        char buf[32];
        for (double v : avMs) {
            std::snprintf(buf, sizeof buf, "%s%.0f", list.empty() ? "" : " ", v);
            list += buf;
        }
        std::printf("sound against picture of the same moment ms (%zu clicks): %s; median %.0f\n", avMs.size(),
                    list.c_str(), Percentile(avMs, 50));
    }
    if (!ageMs.empty())
        std::printf("age of the recorded picture at its tick ms: min %.1f  p50 %.1f  p99 %.1f  max %.1f  "
                    "(%d pictures without a readable counter)\n",
                    Percentile(ageMs, 0), Percentile(ageMs, 50), Percentile(ageMs, 99), Percentile(ageMs, 100),
                    unreadable);
    std::printf("memory: recorder's own peak %.1f MB (process %.1f MB before the recording, %.1f MB at most); "
                "ffmpeg's peak RSS %.1f MB\n",
                (peakKb - baseKb) / 1024.0, baseKb / 1024.0, peakKb / 1024.0, ff.peakMb);
    std::printf("feeder fell behind %d times; load average at the end %s\n", late.load(), LoadAverage().c_str());
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    signal(SIGPIPE, SIG_IGN);
    const std::string which = argc > 1 ? argv[1] : "both";
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (which == "phone" || which == "both")
        RunRow("phone", testmedia::PictureContent::PhoneScreen, seconds);
    if (which == "hard" || which == "both")
        RunRow("hard", testmedia::PictureContent::Texture, seconds);
    std::printf("\nprocess peak RSS: %.1f MB\n", bench::PeakRssKb() / 1024.0);
    return 0;
}

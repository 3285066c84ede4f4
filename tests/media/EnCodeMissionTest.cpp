// The encode missions on a clock the test drives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RecorderTestSupport.h"
#include "media/recorder/AudioEnCodeMission.h"
#include "media/recorder/FrameCache.h"
#include "media/recorder/MCEnCoderBase.h"
#include "media/recorder/MCMuxerBase.h"
#include "media/recorder/VideoEnCodeMission.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace rectest;

namespace {

class EndWaiter : public IWorkNotify {
public:
    void OnWorkEnd(int result) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_ended = true;
        m_cond.notify_all();
    }
    int Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        EXPECT_TRUE(m_cond.wait_for(lock, testsupport::Ceiling(), [&] { return m_ended; }));
        return m_result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_ended = false;
    int m_result = 1;
};

// A real encoder whose SendFrame waits while the test holds its gate: an
// encoder that stalls (as x264 does while it fills its threads) exactly when
// the test wants. Open by default.
class GatedEnCoder : public MCEnCoderBase {
public:
    int SendFrame(AVFrame* frame, AVSubtitle* subtitle) override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_held;
            m_cond.notify_all();
            m_cond.wait(lock, [&] { return m_open; });
            --m_held;
        }
        return MCEnCoderBase::SendFrame(frame, subtitle);
    }
    void Close() { Set(false); }
    void Open() { Set(true); }
    // Waits until a frame waits at the closed gate.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, testsupport::Ceiling(), [&] { return m_held > 0; });
    }
    struct OpenGuard {
        GatedEnCoder& encoder;
        ~OpenGuard() { encoder.Open(); }
    };

private:
    void Set(bool open) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = open;
        m_cond.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = true;
    int m_held = 0;
};

// The tick a time since the start falls on (1/30 s, rounded).
int64_t TickAt(int64_t us) { return av_rescale_q(us, AVRational{1, 1000000}, AVRational{1, 30}); }

// A picture that says which tick it was shown for: two flat halves with one
// of eight grey levels each (64 labels, wide apart for a lossy encoder).
constexpr int kLabels = 64;
uint8_t LabelLevel(int digit) { return static_cast<uint8_t>(24 + digit * 28); }

// One stream written to a file: a muxer, an encoder and the stream between.
class MissionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cache.Reset(), 0); }

    // MPEG-4 part 2 by default; H.264 brings B-frames (decoding order other
    // than showing order, the file's edit list).
    void OpenVideo(AVCodecID codec = AV_CODEC_ID_MPEG4) {
        path = (dir.path() / "v.mp4").string();
        ASSERT_EQ(muxer.InitOutputFmt(path.c_str(), nullptr), 0);
        auto par = media::MakeCodecParameters();
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = codec;
        par->width = 96;
        par->height = 160;
        par->format = AV_PIX_FMT_YUV420P;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "flags", "+global_header", 0);
        ASSERT_EQ(encoder.InitEnCoder(par.get(), 1, 30, &opts, nullptr), 0);
        av_dict_free(&opts);
        AddStream();
    }

    void OpenAudio() {
        path = (dir.path() / "a.mp4").string();
        ASSERT_EQ(muxer.InitOutputFmt(path.c_str(), nullptr), 0);
        auto par = media::MakeCodecParameters();
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_AAC;
        par->format = AV_SAMPLE_FMT_FLT;
        par->sample_rate = 44100;
        av_channel_layout_default(&par->ch_layout, 2);
        par->bit_rate = 128000;
        ASSERT_EQ(encoder.InitEnCoder(par.get(), 1, 44100, nullptr, nullptr), 0);
        AddStream();
    }

    void AddStream() {
        auto par = media::MakeCodecParameters();
        avcodec_parameters_from_context(par.get(), encoder.Context());
        const int index = muxer.AddStream(par.get(), &encoder.Context()->time_base);
        ASSERT_GE(index, 0);
        stream = muxer.Stream(index);
        ASSERT_EQ(muxer.WriteHead(nullptr), 0);
    }

    // Packet pts of the finished file in the encoder's time base.
    std::vector<int64_t> FinishAndReadPts() {
        EXPECT_EQ(muxer.WriteTrailer(), 0);
        const FileInfo info = ReadBack(path);
        EXPECT_EQ(info.streams.size(), 1u);
        std::vector<int64_t> pts;
        if (info.streams.empty())
            return pts;
        for (int64_t p : info.streams[0].pts)
            pts.push_back(av_rescale_q(p, info.streams[0].timeBase, encoder.Context()->time_base));
        std::sort(pts.begin(), pts.end());
        return pts;
    }

    void PushPicture() {
        auto picture = MakePicture(96, 160, 40, 90, 200);
        cache.GetVideoSink()->PushFrame(picture.get());
    }

    void PushLabelledPicture(int64_t tick) {
        const int label = static_cast<int>(tick % kLabels);
        const uint8_t top = LabelLevel(label % 8), bottom = LabelLevel(label / 8);
        auto picture = MakePicture(96, 160, top, top, top);
        PaintBlock(picture.get(), 0, 80, 96, 80, bottom, bottom, bottom);
        cache.GetVideoSink()->PushFrame(picture.get());
    }

    // The label read back from a decoded picture; -1 when it is none.
    static int LabelOf(const RgbPicture& p) {
        double top[3], bottom[3];
        p.Mean(8, 8, 80, 64, top);
        p.Mean(8, 88, 80, 64, bottom);
        auto digit = [](double level) {
            const int d = static_cast<int>(std::lround((level - 24) / 28));
            return d >= 0 && d < 8 && std::abs(level - LabelLevel(d)) < 10 ? d : -1;
        };
        const int t = digit(top[1]), b = digit(bottom[1]);
        return t < 0 || b < 0 ? -1 : t + 8 * b;
    }

    // Moves the stepped clock 10 ms at a time from fromUs to untilUs (since
    // the start). Before each step, once the sampler has seen the current
    // time, the picture for the time of the step is pushed, so every tick
    // shows its own label. keepUp: a step waits while 20 or more ticks wait
    // for the encoder, so even a very slow machine never fills the queue.
    void StepLabelled(const VideoEnCodeMission& mission, int64_t fromUs, int64_t untilUs, bool keepUp) {
        for (int64_t t = fromUs + 10000; t <= untilUs; t += 10000) {
            ASSERT_TRUE(stepped.WaitAsleep());
            if (keepUp) {
                const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling();
                while (mission.EncodedTicks() + mission.MissedTicks() + 20 <= TickAt(t - 10000) &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            PushLabelledPicture(TickAt(t));
            ASSERT_TRUE(stepped.Step(10000));
        }
        ASSERT_TRUE(stepped.WaitAsleep());
    }

    // Requests the stop, lets the sampler see it and waits for the end.
    void StopStepped(VideoEnCodeMission& mission) {
        mission.RequestStop();
        ASSERT_TRUE(stepped.Step(10000));
        EXPECT_EQ(waiter.Wait(), 0);
    }

    // The file's pictures carry the labels of their ticks.
    void ExpectLabels(const std::vector<int64_t>& pts) {
        const auto pictures = DecodePictures(path);
        ASSERT_EQ(pictures.size(), pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            EXPECT_EQ(LabelOf(pictures[i]), pts[i] % kLabels) << "picture " << i << " at tick " << pts[i];
    }

    testsupport::TempDir dir{"tovanel-mission"};
    std::string path;
    MediaCache::FrameCache cache;
    MCMuxerBase muxer;
    GatedEnCoder encoder;
    AVStream* stream = nullptr;
    ManualClock clock;
    SteppedClock stepped;
    EndWaiter waiter;
};

TEST_F(MissionTest, StopRightAfterStartEncodesOnePictureAtZero) {
    OpenVideo();
    PushPicture();
    VideoEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    // The first wait on the clock already finds the stop request.
    clock.At(0, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_TRUE(mission.Join(false));
    EXPECT_EQ(FinishAndReadPts(), (std::vector<int64_t>{0}));
}

// Two seconds of clock: ticks 0 to 60, each with the picture of its time, all
// of them shown by a player (B-frames included: the last ones are not cut off).
TEST_F(MissionTest, TwoSecondsGiveARegularThirtyPerSecond) {
    OpenVideo(AV_CODEC_ID_H264);
    PushLabelledPicture(0);
    VideoEnCodeMission mission(&waiter);
    mission.SetClock(&stepped);
    mission.Start(&muxer, stream, &encoder, stepped.NowUs(), &cache);
    SteppedClock::ReleaseGuard releaseClock{stepped};
    StepLabelled(mission, 0, 2000000, true);
    StopStepped(mission);
    std::vector<int64_t> expected;
    for (int64_t t = 0; t <= 60; ++t)
        expected.push_back(t);
    const auto pts = FinishAndReadPts();
    EXPECT_EQ(pts, expected);
    EXPECT_EQ(mission.MissedTicks(), 0);
    EXPECT_EQ(mission.EncodedTicks(), 61);
    EXPECT_EQ(mission.GetError().Text, "");
    ExpectLabels(pts);
}

// The encoder stalls for 0.8 s on the first picture (as x264 does while it
// fills its lookahead and threads): the ticks wait for it instead of being
// lost, each with the picture of its own time, and the file keeps them all.
TEST_F(MissionTest, EncoderStallAtTheStartCostsNoTick) {
    OpenVideo();
    PushLabelledPicture(0);
    VideoEnCodeMission mission(&waiter);
    mission.SetClock(&stepped);
    encoder.Close();
    mission.Start(&muxer, stream, &encoder, stepped.NowUs(), &cache);
    SteppedClock::ReleaseGuard releaseClock{stepped};
    GatedEnCoder::OpenGuard openGate{encoder};
    ASSERT_TRUE(encoder.WaitUntilHeld());
    StepLabelled(mission, 0, 800000, false);
    EXPECT_EQ(mission.EncodedTicks(), 0);
    encoder.Open();
    StepLabelled(mission, 800000, 2000000, true);
    StopStepped(mission);

    EXPECT_EQ(mission.MissedTicks(), 0);
    EXPECT_EQ(mission.MaxQueueDepth(), TickAt(800000));  // ticks 1..24 waited
    std::vector<int64_t> expected;
    for (int64_t t = 0; t <= 60; ++t)
        expected.push_back(t);
    const auto pts = FinishAndReadPts();
    EXPECT_EQ(pts, expected);
    ExpectLabels(pts);
}

// A stall longer than the queue holds: the ticks beyond the queue are missed,
// the ones before and after keep their own time and picture.
TEST_F(MissionTest, StallLongerThanTheQueueMissesOnlyTheTicksBeyondIt) {
    OpenVideo();
    PushLabelledPicture(0);
    VideoEnCodeMission mission(&waiter);
    mission.SetClock(&stepped);
    encoder.Close();
    mission.Start(&muxer, stream, &encoder, stepped.NowUs(), &cache);
    SteppedClock::ReleaseGuard releaseClock{stepped};
    GatedEnCoder::OpenGuard openGate{encoder};
    ASSERT_TRUE(encoder.WaitUntilHeld());
    StepLabelled(mission, 0, 2000000, false);
    const int64_t queued = static_cast<int64_t>(PictureSampler::kMaxQueuedTicks);
    EXPECT_EQ(mission.MissedTicks(), TickAt(2000000) - queued);
    encoder.Open();
    // Tick 0 at the gate and the full queue drain before the clock goes on.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling();
    while (mission.EncodedTicks() < queued + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(mission.EncodedTicks(), queued + 1);
    StepLabelled(mission, 2000000, 2500000, true);
    StopStepped(mission);

    std::vector<int64_t> expected;
    for (int64_t t = 0; t <= queued; ++t)
        expected.push_back(t);
    for (int64_t t = TickAt(2000000) + 1; t <= TickAt(2500000); ++t)
        expected.push_back(t);
    const auto pts = FinishAndReadPts();
    EXPECT_EQ(pts, expected);
    EXPECT_EQ(mission.MissedTicks(), TickAt(2000000) - queued);
    ExpectLabels(pts);
}

// A stop request while ticks still wait: they are encoded before the end.
TEST_F(MissionTest, TicksTakenBeforeTheStopAreStillEncoded) {
    OpenVideo();
    PushLabelledPicture(0);
    VideoEnCodeMission mission(&waiter);
    mission.SetClock(&stepped);
    encoder.Close();
    mission.Start(&muxer, stream, &encoder, stepped.NowUs(), &cache);
    SteppedClock::ReleaseGuard releaseClock{stepped};
    GatedEnCoder::OpenGuard openGate{encoder};
    ASSERT_TRUE(encoder.WaitUntilHeld());
    StepLabelled(mission, 0, 300000, false);
    mission.RequestStop();
    ASSERT_TRUE(stepped.Step(10000));
    encoder.Open();
    EXPECT_EQ(waiter.Wait(), 0);
    std::vector<int64_t> expected;
    for (int64_t t = 0; t <= TickAt(300000); ++t)
        expected.push_back(t);
    const auto pts = FinishAndReadPts();
    EXPECT_EQ(pts, expected);
    ExpectLabels(pts);
}

TEST_F(MissionTest, TicksWithoutAPictureAreSkipped) {
    OpenVideo();
    VideoEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    // The first picture arrives after half a second.
    clock.At(500000, [&] { PushPicture(); });
    clock.At(1000000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    const auto pts = FinishAndReadPts();
    ASSERT_FALSE(pts.empty());
    EXPECT_GE(pts.front(), 15);
    EXPECT_LE(pts.back(), 30);
}

double Seconds(const std::vector<int64_t>& pts, int frameSize) {
    return pts.empty() ? 0 : (pts.back() - pts.front() + frameSize) / 44100.0;
}

TEST_F(MissionTest, NoSoundBecomesSilence) {
    OpenAudio();
    AudioEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    clock.At(1000000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_GT(mission.SilenceFrames(), 30);
    EXPECT_EQ(mission.Gaps(), 0);
    const auto pts = FinishAndReadPts();
    EXPECT_NEAR(Seconds(pts, 1024), 1.0, 0.1);
}

TEST_F(MissionTest, BurstAfterAPauseIsCutToThreeFramesAhead) {
    OpenAudio();
    AudioEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    // Ten frames of 1024 samples in the encoder's own format arrive at once
    // during the first wait (11 ms, 485 samples; the only thread waiting on
    // the clock is the mission's).
    clock.At(0, [&] {
        for (int i = 0; i < 10; ++i) {
            auto f =
                testmedia::MakeAudioFrame(AV_SAMPLE_FMT_FLTP, 44100, 2, 1024, testmedia::Sine(440, 44100), i * 1024);
            cache.GetAudioSink()->PushFrame(f.get());
        }
    });
    clock.At(100000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    // Each encoded frame is followed by a wait of half a frame, so seven
    // frames fit before the audio (7168) runs more than three frames (3072)
    // ahead of the clock (3396); the last three go.
    EXPECT_EQ(mission.DroppedFrames(), 3);
    EXPECT_EQ(mission.StaleFrames(), 0);
    EXPECT_EQ(cache.QueuedAudioFrames(), 0);
}

// Sound queued before the start (the cache keeps the oldest frames while no
// recording reads) is left out: the file opens with the silence of its own
// start, not with sound from before it.
TEST_F(MissionTest, SoundQueuedBeforeTheStartIsLeftOut) {
    OpenAudio();
    for (int i = 0; i < 10; ++i) {
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_FLTP, 44100, 2, 1024, testmedia::Sine(440, 44100), i * 1024);
        cache.GetAudioSink()->PushFrame(f.get());
    }
    AudioEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    clock.At(300000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(mission.StaleFrames(), 10);
    EXPECT_EQ(mission.DroppedFrames(), 0);
    EXPECT_GT(mission.SilenceFrames(), 10);
    // Silence for the clock's 0.3 s (AAC adds its priming frame).
    EXPECT_NEAR(Seconds(FinishAndReadPts(), 1024), 0.3, 0.1);
}

TEST_F(MissionTest, LateSoundLeavesAGapAtTheClock) {
    OpenAudio();
    AudioEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    // The thread is held up for half a second (a jump of the clock).
    clock.At(50000, [&] { clock.Advance(500000); });
    clock.At(800000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(mission.Gaps(), 1);
    const auto pts = FinishAndReadPts();
    int64_t biggest = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        biggest = std::max(biggest, pts[i] - pts[i - 1]);
    EXPECT_GT(biggest, 44100 * 4 / 10);
    EXPECT_LT(biggest, 44100 * 6 / 10);
}

TEST_F(MissionTest, VolumeChangeReachesTheRunningFilter) {
    OpenAudio();
    AudioEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    mission.SetVolume(50);
    clock.At(0, [&] {
        for (int i = 0; i < 4; ++i) {
            auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, testmedia::Sine(440, 48000), i * 960);
            cache.GetAudioSink()->PushFrame(f.get());
        }
    });
    clock.At(200000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(mission.GetError().Text, "");
}

}  // namespace

// The encode missions on a clock the test drives.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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

// One stream written to a file: a muxer, an encoder and the stream between.
class MissionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cache.Reset(), 0); }

    void OpenVideo() {
        path = (dir.path() / "v.mp4").string();
        ASSERT_EQ(muxer.InitOutputFmt(path.c_str(), nullptr), 0);
        auto par = media::MakeCodecParameters();
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_MPEG4;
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

    testsupport::TempDir dir{"tovanel-mission"};
    std::string path;
    MediaCache::FrameCache cache;
    MCMuxerBase muxer;
    MCEnCoderBase encoder;
    AVStream* stream = nullptr;
    ManualClock clock;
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

TEST_F(MissionTest, TwoSecondsGiveARegularThirtyPerSecond) {
    OpenVideo();
    PushPicture();
    VideoEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    clock.At(2000000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    const auto pts = FinishAndReadPts();
    ASSERT_GE(pts.size(), 60u);
    ASSERT_LE(pts.size(), 61u);
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_EQ(pts[i], static_cast<int64_t>(i));
    EXPECT_EQ(mission.MissedTicks(), 0);
    EXPECT_EQ(mission.GetError().Text, "");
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
    // Ten queued frames of 1024 samples in the encoder's own format.
    for (int i = 0; i < 10; ++i) {
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_FLTP, 44100, 2, 1024, testmedia::Sine(440, 44100), i * 1024);
        cache.GetAudioSink()->PushFrame(f.get());
    }
    AudioEnCodeMission mission(&waiter);
    mission.SetClock(&clock);
    clock.At(100000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    // Each encoded frame is followed by a wait of half a frame (11 ms, 485
    // samples), so six frames fit before the audio (6144) runs more than
    // three frames (3072) ahead of the clock (2911); the last four go.
    EXPECT_EQ(mission.DroppedFrames(), 4);
    EXPECT_EQ(cache.QueuedAudioFrames(), 0);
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
    for (int i = 0; i < 4; ++i) {
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, testmedia::Sine(440, 48000), i * 960);
        cache.GetAudioSink()->PushFrame(f.get());
    }
    clock.At(200000, [&] { mission.RequestStop(); });
    mission.Start(&muxer, stream, &encoder, clock.NowUs(), &cache);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(mission.GetError().Text, "");
}

}  // namespace

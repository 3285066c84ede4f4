// Recordings and screenshots written to real files and read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "RecorderTestSupport.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/recorder/EnCoderManager.h"
#include "media/recorder/FrameCache.h"
#include "media/recorder/MCEnCoderHw.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/TestPacketStream.h"
#include "support/Waits.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace rectest;

namespace {

constexpr int kW = 96;   // portrait phone picture
constexpr int kH = 160;

// A mirror frame's recording cache with a grey picture, a red drawing in the
// top-left corner and a second of queued sound.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cache.Reset(), 0);
        auto picture = MakePicture(kW, kH, 128, 128, 128);
        cache.GetVideoSink()->PushFrame(picture.get());
        Bitmap paint = MakeBitmap(kW, kH);
        paint.Fill(0, 0, 32, 32, 255, 0, 0);
        ASSERT_EQ(cache.SetPaint(paint.bits.data(), paint.width, paint.height, paint.stride), 0);
    }

    // Feeds sound frames of 1024 samples at 48 kHz, in real time, while the
    // recording runs. A full queue waits for the recorder instead of losing
    // the frame, so on a busy machine too the recording gets all that was fed.
    void FeedSound(std::atomic<bool>& stop, std::atomic<int>& fed) {
        int64_t at = 0;
        while (!stop) {
            if (cache.QueuedAudioFrames() >= MediaCache::FrameCache::kAudioQueueFrames) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 1024, testmedia::Sine(440, 48000), at);
            at += 1024;
            cache.GetAudioSink()->PushFrame(f.get());
            ++fed;
            std::this_thread::sleep_for(std::chrono::microseconds(21333));
        }
    }

    // Records for at least ms milliseconds on the wall clock and, with sound,
    // until ms of sound were fed and the recorder has taken them; on a busy
    // machine more: endedSeconds is the time from the start to the end report.
    int Record(const std::string& path, const EnCoderParam& param, int ms) {
        EnCoderManager m(&cache);
        ResultWaiter waiter;
        m.SetEnCoderResult(&waiter);
        int ret = m.InitEnCoder(path.c_str(), &param);
        if (ret != 0)
            return ret;
        const bool withSound = m.AudioEnCoder() != nullptr;
        std::atomic<bool> stop{false};
        std::atomic<int> fed{0};
        std::thread feeder([&] { FeedSound(stop, fed); });
        const auto start = std::chrono::steady_clock::now();
        m.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // A recording that ended by itself (an error) takes no more sound.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling();
        auto waitFor = [&](auto done) {
            while (!done() && waiter.Calls() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        if (withSound)
            waitFor([&] { return fed * 1024 * 1000 >= ms * 48000; });
        stop = true;
        feeder.join();
        if (withSound)
            waitFor([&] { return cache.QueuedAudioFrames() == 0; });
        m.Stop();
        EXPECT_TRUE(waiter.Wait());
        endedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lastError = m.GetError();
        ends = waiter.Calls();
        encodedTicks = m.VideoMission().EncodedTicks();
        missedTicks = m.VideoMission().MissedTicks();
        return 0;
    }

    std::string Path(const char* name) const { return (dir.path() / name).string(); }

    testsupport::TempDir dir{"tovanel-rec"};
    MediaCache::FrameCache cache;
    MCErrorInfo lastError;
    int ends = 0;
    double endedSeconds = 0;
    int64_t encodedTicks = 0;
    int64_t missedTicks = 0;
};

struct ContainerCase {
    const char* file;
    const char* format;        // as libavformat reads it back
    bool useHw;
    const char* videoCodec;
    const char* audioCodec;    // null: no audio stream
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.file; }

class ContainerTest : public RecorderTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerTest, WritesStreamsThatReadBack) {
    const ContainerCase& c = GetParam();
    EnCoderParam param;
    param.UseHwEnCoder = c.useHw;
    const std::string path = Path(c.file);
    ASSERT_EQ(Record(path, param, 700), 0);
    EXPECT_EQ(lastError.Text, "") << lastError.Func;
    EXPECT_EQ(ends, 1);

    // Room kept on the disk for the trailer while recording is given back.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(st.st_blocks * 512, st.st_size + 64 * 1024);

    const FileInfo info = ReadBack(path);
    ASSERT_TRUE(info.opened);
    EXPECT_NE(info.format.find(c.format), std::string::npos) << info.format;
    const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, c.videoCodec);
    EXPECT_EQ(v->width, kW);
    EXPECT_EQ(v->height, kH);
    // Every tick the loop reached is one picture in the file, or a miss where
    // a busy machine held the thread back; no tick lies beyond the time the
    // recording took (ticks are the elapsed time rounded to the nearest
    // 1/30 s, from tick 0). How many ticks 0.7 s give depends on the
    // machine's speed (one slow first picture can take all of it); the
    // regular pace is the pacing tests' own, on a clock of their own.
    EXPECT_EQ(v->packets, encodedTicks);
    EXPECT_GE(encodedTicks, 1);
    EXPECT_LE(encodedTicks + missedTicks, std::lround(endedSeconds * 30) + 1);
    const StreamInfo* a = info.Find(AVMEDIA_TYPE_AUDIO);
    if (c.audioCodec) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, c.audioCodec);
        EXPECT_EQ(a->sampleRate, 44100);
        EXPECT_EQ(a->channels, 2);
        // The sound keeps to the clock, missing sound filled with silence;
        // never longer than the time the recording took.
        EXPECT_GT(a->seconds, 0.4);
        EXPECT_LT(a->seconds, endedSeconds + 0.5);
    } else {
        EXPECT_EQ(a, nullptr);
    }

    // The drawing lies over the grey picture in every format.
    const auto pictures = DecodePictures(path, 3);
    ASSERT_FALSE(pictures.empty());
    double red[3], grey[3];
    pictures.back().Mean(4, 4, 20, 20, red);
    pictures.back().Mean(50, 100, 30, 40, grey);
    EXPECT_GT(red[0], 180);
    EXPECT_LT(red[1], 80);
    EXPECT_NEAR(grey[0], 128, 30);
    EXPECT_NEAR(grey[1], 128, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ContainerTest,
    ::testing::Values(ContainerCase{"r.mp4", "mp4", true, "h264", "aac"},
                      ContainerCase{"r-sw.mp4", "mp4", false, "h264", "aac"},
                      ContainerCase{"r.avi", "avi", true, "h264", "mp3"},
                      ContainerCase{"r-sw.avi", "avi", false, "mpeg4", "mp3"},
                      ContainerCase{"r.wmv", "asf", true, "msmpeg4v3", "wmav2"},
                      ContainerCase{"r.flv", "flv", true, "h264", "mp3"},
                      ContainerCase{"r-sw.flv", "flv", false, "flv1", "mp3"},
                      ContainerCase{"r.gif", "gif", true, "gif", nullptr}),
    [](const auto& info) {
        std::string n = info.param.file;
        for (char& ch : n)
            if (ch == '.' || ch == '-')
                ch = '_';
        return n;
    });

struct ShotCase {
    const char* file;
    AVCodecID codec;
    const char* readCodec;
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.file; }

class ScreenshotTest : public RecorderTest, public ::testing::WithParamInterface<ShotCase> {};

// A screenshot is a recording stopped at once: exactly one picture.
TEST_P(ScreenshotTest, WritesOnePictureUnderTheGivenName) {
    const ShotCase& c = GetParam();
    EnCoderManager m(&cache);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.VideoCodecId = c.codec;
    const std::string path = Path(c.file);
    ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0) << m.GetError().Func << " " << m.GetError().Text;
    m.Start();
    m.Stop();
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(m.GetError().Text, "") << m.GetError().Func;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waiter.Calls(), 1);

    // One file, under exactly that name (no number pattern).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    const FileInfo info = ReadBack(path);
    ASSERT_TRUE(info.opened);
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_EQ(info.streams[0].codec, c.readCodec);
    EXPECT_EQ(info.streams[0].packets, 1);
    const auto pictures = DecodePictures(path);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].width, kW);
    EXPECT_EQ(pictures[0].height, kH);
    double red[3], grey[3];
    pictures[0].Mean(4, 4, 20, 20, red);
    pictures[0].Mean(50, 100, 30, 40, grey);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    EXPECT_NEAR(grey[1], 128, 12);
}

INSTANTIATE_TEST_SUITE_P(Formats, ScreenshotTest,
                         ::testing::Values(ShotCase{"s.png", AV_CODEC_ID_PNG, "png"},
                                           ShotCase{"s.jpg", AV_CODEC_ID_MJPEG, "mjpeg"},
                                           ShotCase{"s.bmp", AV_CODEC_ID_BMP, "bmp"}),
                         [](const auto& info) { return std::string(info.param.file).substr(2); });

// The phone turns to landscape during a portrait recording: the picture is
// turned clockwise into the portrait file, the drawing follows the picture.
TEST_F(RecorderTest, LandscapePictureTurnsIntoPortraitRecording) {
    // A third of a second on a clock of the test's own: the same ticks on
    // any machine, however slow.
    ManualClock clock;
    EnCoderManager m(&cache);
    m.SetClock(&clock);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.WithAudio = false;
    const std::string path = Path("turn.mp4");
    ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0);
    cache.ClearPaint();
    auto landscape = MakePicture(kH, kW, 128, 128, 128);
    PaintBlock(landscape.get(), 0, 0, 32, 32, 0, 0, 255);  // blue, top-left
    cache.GetVideoSink()->PushFrame(landscape.get());
    clock.At(300000, [&] { m.Stop(); });
    m.Start();
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(m.GetError().Text, "");

    const auto pictures = DecodePictures(path);
    ASSERT_FALSE(pictures.empty());
    const RgbPicture& p = pictures.back();
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    // 160x96 scaled into 160x96 after the turn: a clockwise quarter turn
    // puts the top-left corner at the top right.
    double topRight[3], topLeft[3];
    p.Mean(kW - 16, 4, 12, 12, topRight);
    p.Mean(4, 4, 12, 12, topLeft);
    EXPECT_GT(topRight[2], 180);
    EXPECT_LT(topRight[0], 80);
    EXPECT_LT(topLeft[2], 170);
}

// Stopped at its first tick, a recording holds one picture that plays: the
// edit list of an MP4 covers its only picture, with or without sound.
TEST_F(RecorderTest, RecordingStoppedAtItsFirstTickHoldsAPictureThatPlays) {
    for (bool withAudio : {false, true}) {
        SCOPED_TRACE(withAudio);
        ManualClock clock;
        EnCoderManager m(&cache);
        m.SetClock(&clock);
        ResultWaiter waiter;
        m.SetEnCoderResult(&waiter);
        EnCoderParam param;
        param.WithAudio = withAudio;
        const std::string path = Path(withAudio ? "first-tick-sound.mp4" : "first-tick.mp4");
        ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0);
        clock.At(0, [&] { m.Stop(); });
        m.Start();
        ASSERT_TRUE(waiter.Wait());
        EXPECT_EQ(m.GetError().Text, "");
        EXPECT_EQ(m.VideoMission().EncodedTicks(), 1);
        const auto pictures = DecodePictures(path);
        ASSERT_EQ(pictures.size(), 1u);
        double red[3];
        pictures[0].Mean(4, 4, 20, 20, red);
        EXPECT_GT(red[0], 180);
    }
}

TEST_F(RecorderTest, HardwareEncodersFallBackToSoftwareH264) {
    EnCoderManager m(&cache);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.UseHwEnCoder = true;
    ASSERT_EQ(m.InitEnCoder(Path("hw.mp4").c_str(), &param), 0);
    ASSERT_NE(m.VideoEnCoder(), nullptr);
    EXPECT_STREQ(m.VideoEnCoder()->Context()->codec->name, "libx264");
    // The fallback keeps the caller's rate factor.
    int64_t crf = 0;
    double crfD = 0;
    ASSERT_EQ(av_opt_get_double(m.VideoEnCoder()->Context()->priv_data, "crf", 0, &crfD), 0);
    crf = static_cast<int64_t>(crfD);
    EXPECT_EQ(crf, 17);
    EXPECT_EQ(m.GetError().Text, "");
    m.Start();
    m.Stop();
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(m.GetError().Text, "");
}

TEST_F(RecorderTest, NoPictureYetFailsWithInvalidArgument) {
    MediaCache::FrameCache empty;
    ASSERT_EQ(empty.Reset(), 0);
    EnCoderManager m(&empty);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    EXPECT_EQ(m.InitEnCoder(Path("none.mp4").c_str(), &param), -22);
    EXPECT_EQ(m.GetError().Code, -22);
    EXPECT_EQ(m.GetError().Func, "EnCoderManager::InitEnCoder");
    EXPECT_EQ(m.GetError().Text, "无效参数");
    EXPECT_EQ(waiter.Calls(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("none.mp4")));
}

TEST_F(RecorderTest, SetUpErrorsNameTheFailingOperation) {
    struct Case {
        std::string path;
        const char* func;
        const char* text;
    } cases[] = {
        {Path("clip.nosuchformat"), "MCMuxerBase::InitOutputFmt", "无效参数"},
        {Path("missing/clip.mp4"), "MCMuxerBase::WriteHead", "未找到对应文件或文件夹"},
    };
    for (const Case& c : cases) {
        EnCoderManager m(&cache);
        EnCoderParam param;
        EXPECT_LT(m.InitEnCoder(c.path.c_str(), &param), 0) << c.path;
        EXPECT_EQ(m.GetError().Func, c.func) << c.path;
        EXPECT_EQ(m.GetError().Text, c.text) << c.path;
    }
}

// A disk that fills up during the recording: the write error ends both
// missions and is reported; the read-back check is skipped.
TEST_F(RecorderTest, FullDiskDuringRecordingIsReported) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not writable here";
    const std::string path = Path("full.avi");
    std::filesystem::create_symlink("/dev/full", path);
    EnCoderParam param;
    param.UseHwEnCoder = false;
    ASSERT_EQ(Record(path, param, 300), 0);
    EXPECT_EQ(lastError.Code, AVERROR(ENOSPC));
    EXPECT_EQ(lastError.Text, "硬件(磁盘)存储空间不足");
    EXPECT_EQ(lastError.Func.rfind("MCMuxerBase::", 0), 0u) << lastError.Func;
    EXPECT_EQ(ends, 1);
}

// The file is written but cannot be opened again: the check's own error.
TEST_F(RecorderTest, ReadBackFailureIsReported) {
    EnCoderManager m(&cache);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.WithAudio = false;
    const std::string path = Path("gone.mp4");
    ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0);
    // The muxer keeps writing to its open file; the name now leads to a folder.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    m.Start();
    m.Stop();
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(m.GetError().Code, 22);
    EXPECT_EQ(m.GetError().Func, "EnCoderManager::CheckFileComplete");
    EXPECT_EQ(m.GetError().Text, "校验生成文件异常，文件损坏，请检测磁盘空间是否充足");
}

// Sound in a format the filter cannot take ends the audio mission first; the
// video mission then ends normally and the audio error is the one reported.
TEST_F(RecorderTest, AudioMissionErrorIsReportedWhenVideoEndsWell) {
    EnCoderManager m(&cache);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.UseHwEnCoder = false;
    ASSERT_EQ(m.InitEnCoder(Path("bad-sound.mp4").c_str(), &param), 0);
    m.Start();
    // After the start: sound queued before it is left out.
    auto bad = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 1024, testmedia::Sine(440, 48000));
    bad->sample_rate = 0;  // no rate: no source can be built for it
    cache.GetAudioSink()->PushFrame(bad.get());
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(m.GetError().Func, "AudioFilter::SendFilterFrame");
    EXPECT_FALSE(m.GetError().Text.empty());
}

// The whole road: H.264 and AAC packets through real decoders into the
// cache's sinks while the recording runs.
TEST_F(RecorderTest, RecordsWhatTheDecodersDeliver) {
    MediaCache::FrameCache live;
    ASSERT_EQ(live.Reset(), 0);
    testmedia::H264Options o;
    o.width = 160;
    o.height = 96;
    o.frames = 30;
    const auto video = testmedia::MakeH264(o);
    const auto sound = testmedia::MakeAac(48000, 2, 40, testmedia::Sine(440, 48000));
    PacketSinkDeCoder videoDecoder, audioDecoder;
    videoDecoder.AddSink(live.GetVideoSink());
    audioDecoder.AddSink(live.GetAudioSink());
    testmedia::TestPacketStream first(video.MakeParameters(),
                                      testmedia::ItemsOf({video.accessUnits.begin(), video.accessUnits.begin() + 1}));
    first.AddSink(&videoDecoder);
    first.Start();
    first.Join();
    ASSERT_NE(media::AVFramePtr(live.GetVideoFrame()), nullptr);

    EnCoderManager m(&live);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    const std::string path = Path("live.mp4");
    ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0);
    m.Start();
    testmedia::TestPacketStream videoStream(video.MakeParameters(), testmedia::ItemsOf(video.accessUnits));
    testmedia::TestPacketStream audioStream(sound.MakeParameters(), testmedia::ItemsOf(sound.packets));
    videoStream.AddSink(&videoDecoder);
    audioStream.AddSink(&audioDecoder);
    videoStream.Start();
    audioStream.Start();
    videoStream.Join();
    audioStream.Join();
    // Stopping is only safe once the audio thread has taken the queued sound:
    // a mission that never encoded a frame leaves no audio track in the file,
    // and a loaded machine may not have run it yet after any fixed pause.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return live.QueuedAudioFrames() == 0; }));
    m.Stop();
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(m.GetError().Text, "") << m.GetError().Func;

    const FileInfo info = ReadBack(path);
    ASSERT_NE(info.Find(AVMEDIA_TYPE_VIDEO), nullptr);
    ASSERT_NE(info.Find(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(info.Find(AVMEDIA_TYPE_VIDEO)->width, 160);
    const auto pictures = DecodePictures(path);
    ASSERT_FALSE(pictures.empty());
}

TEST_F(RecorderTest, DestroyingARunningRecordingStopsAndFinishesIt) {
    const std::string path = Path("early.mp4");
    {
        EnCoderManager m(&cache);
        EnCoderParam param;
        ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0);
        m.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ReadBack(path).opened);
}

}  // namespace

// Recordings and screenshots of a mirror frame through the real recorder,
// with the drawing board's picture as the overlay; files read back with
// libavformat.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "../media/RecorderTestSupport.h"
#include "app/frame/SDlgFrameCapture.h"
#include "app/paint/PaintBoardCanvas.h"
#include "foundation/ui/UserMessages.h"
#include "media/recorder/FrameCache.h"
#include "support/CiPolicy.h"
#include "support/PrivateTmpfs.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace rectest;

namespace {

// The messages the capture posts to its frame, from any thread.
class PostedMessages {
public:
    // Safe to call from any thread: the message is queued under the lock before the waiters wake,
    // so a message posted before Take begins is still found.
    void Post(UINT msg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(msg);
        m_cond.notify_all();
    }
    // Waits for msg and takes it out; false after the ceiling.
    bool Take(UINT msg, int timeoutMs = 60000) {
        // The predicate stores its hit in `it`, and the lock is held from the successful check to
        // the erase, so the iterator stays valid. One call removes one occurrence: with the same
        // message queued twice, the second is left for the next Take.
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = m_messages.end();
        const bool got = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            it = std::find(m_messages.begin(), m_messages.end(), msg);
            return it != m_messages.end();
        });
        if (got) m_messages.erase(it);
        return got;
    }
    // Counts without removing, so repeated calls see a growing total; messages already taken by
    // Take are no longer included.
    int Count(UINT msg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), msg));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<UINT> m_messages;
};

// Counts regular files at any depth. A folder that cannot be opened sets ec and gives an empty
// walk, so the result is 0 rather than an exception.
size_t FileCount(const std::filesystem::path& dir) {
    std::error_code ec;
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) ++n;
    return n;
}

// Finds zero-length files, such as a name that was reserved on disk but never written to.
bool AnyEmptyFile(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.file_size() == 0) return true;
    return false;
}

// Runs the capture against a private cache and temporary folders. Tests change setting first and
// then call Record or Screenshot, which wait for the posted message before they collect the
// outcome.
class FrameCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cache.Reset(), 0);
        // The fixed time makes file names predictable and also makes successive captures compete
        // for the same name, which the numbering test relies on.
        capture.SetTimeNameSource([] { return std::wstring(L"20260102_030405"); });
        // Sends the desktop fallback into a temporary folder, so a test never writes to the real
        // desktop.
        capture.SetDesktopSource([this] { return desktop.path().wstring(); });
        setting.outdir = out.path().wstring();
        setting.HwEncoderFlag = false;
    }
    // Plain mid-grey, so whatever departs from 128 in a decoded picture comes from the overlay or
    // from encoding loss.
    void PushPicture(int w, int h) {
        auto picture = MakePicture(w, h, 128, 128, 128);
        cache.GetVideoSink()->PushFrame(picture.get());
    }
    // Fills the audio queue with kAudioQueueFrames frames. Timestamps count samples: 0, 1024, 2048
    // and so on, about 21 ms apart at 48000 Hz, so the tone has no gaps.
    void QueueSound() {
        int64_t at = 0;
        for (int i = 0; i < MediaCache::FrameCache::kAudioQueueFrames; ++i, at += 1024) {
            auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 1024, testmedia::Sine(440, 48000), at);
            cache.GetAudioSink()->PushFrame(f.get());
        }
    }
    // A recording of about half a second of pictures (however long the
    // machine takes to encode them); the outcome of its end.
    std::unique_ptr<CaptureOutcome> Record() {
        // A refused start gives nullptr here, after a failed expectation. Tests that expect a
        // refusal call StartRecording directly instead.
        const CaptureOutcome started = capture.StartRecording(setting);
        EXPECT_TRUE(started.success) << QString::fromStdWString(started.errorText).toStdString();
        if (!started.success) return nullptr;
        EXPECT_TRUE(capture.Recording());
        const EnCoderManager* recorder = capture.RecordManager();
        // Waits on encoded time rather than the clock: kVideoTimeBaseDen ticks make one second, so
        // half of them is half a second of video. A slow machine waits longer but still gets a
        // file of that length.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            return recorder->VideoMission().EncodedTicks() >= EnCoderManager::kVideoTimeBaseDen / 2;
        }));
        // Order matters: stopping merely asks for the end, the posted message tells that it has
        // come, and OnRecordDone then hands over the outcome.
        capture.StopRecording();
        EXPECT_TRUE(posted.Take(UM_RECORD_DONE));
        return capture.OnRecordDone();
    }
    std::unique_ptr<CaptureOutcome> Screenshot() {
        // Unlike Record, a refused start is returned as the outcome, so tests can check its title
        // and text. Returning at once also avoids waiting the full minute in Take for a message
        // that a refused start is not expected to post.
        const CaptureOutcome started = capture.StartScreenshot(setting);
        if (!started.success) return std::make_unique<CaptureOutcome>(started);
        EXPECT_TRUE(posted.Take(UM_SCREENSHOT_DONE));
        return capture.OnScreenshotDone();
    }

    MediaCache::FrameCache cache;
    PostedMessages posted;
    // Declared after cache and posted because it uses both; members are destroyed in reverse
    // order, so the capture goes first and its callback cannot reach a dead message list.
    SDlgFrameCapture capture{&cache, [this](UINT m) { posted.Post(m); }};
    testsupport::TempDir out{"tovanel-capture-out"};
    testsupport::TempDir desktop{"tovanel-capture-desk"};
    testsupport::TempDir history{"tovanel-capture-board"};
    MirrorSetting setting;
};

struct StrokeCase {
    int rotation;   // the view's quarter turns, clockwise
    bool portrait;  // the phone's picture
};

// Joins the capture fixture with a parameter, so SetUp runs afresh for each view.
class DrawingInRecordingTest : public FrameCaptureTest, public ::testing::WithParamInterface<StrokeCase> {};

// The user draws on the turned view over one spot of the phone's picture;
// the recording shows the red stroke over that spot of the unturned picture.
TEST_P(DrawingInRecordingTest, RedStrokeLiesWhereItWasDrawn) {
    const StrokeCase c = GetParam();
    const int pw = c.portrait ? 96 : 160, ph = c.portrait ? 160 : 96;
    PushPicture(pw, ph);
    const bool odd = c.rotation % 2 == 1;
    const int bw = odd ? ph : pw, bh = odd ? pw : ph;  // the view shows the turned picture 1:1
    // The spot on the phone's picture, away from every symmetry.
    const int px = 28, py = 20;
    // A clockwise quarter turn moves picture point (x, y) to (ph - 1 - y, x). For the 96x160
    // portrait the spot (28, 20) lands on (139, 28) of the 160x96 board.
    const QPoint onBoard = odd ? QPoint(ph - 1 - py, px) : QPoint(px, py);

    PaintBoardCanvas board;
    board.Resize(bw, bh);
    ASSERT_TRUE(board.SetHistoryFolder(history.path().wstring()));
    // The frame's angle rule: one more quarter for a portrait view at an even turn or a landscape view at an odd.
    const int q = (c.rotation + (((bw > bh) && odd) || ((bh > bw) && !odd) ? 1 : 0)) % 4;
    board.SetRotation(q * 90);
    board.Paint();
    board.SetPenType(PaintBoardCanvas::Line);
    // A 10 pixel line, 14 wide, centred on the spot covers the 4x4 patch measured later with a
    // margin on all sides, whichever way the stroke is turned, so blurred edges from lossy
    // encoding stay out of the mean.
    board.SetPenWidth(14);
    board.Press(onBoard - QPoint(5, 0));
    board.Move(onBoard + QPoint(5, 0));
    board.Release();
    board.Paint();
    capture.PushPaintOverlay(true, board.GetRotation(), board.GetPicture());

    setting.recordfmt = 0;  // mp4
    // No sound is queued in this test, so the recording is made without an audio stream.
    setting.audio = 1;
    auto done = Record();
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->success) << QString::fromStdWString(done->errorText).toStdString();
    EXPECT_EQ(done->title, L"录制完成!");
    const std::string path = QString::fromStdWString(done->path).toStdString();
    EXPECT_EQ(std::filesystem::path(path).filename().string(), "VID20260102_030405.mp4");
    const auto pictures = DecodePictures(path, 3);
    ASSERT_FALSE(pictures.empty());
    const RgbPicture& p = pictures.back();
    // The recording keeps the phone's own size and orientation; the turn of the view must not
    // reach the file.
    ASSERT_EQ(p.width, pw);
    ASSERT_EQ(p.height, ph);
    double spot[3], away[3], mirrored[3];
    // Means over 4x4 patches. For the portrait picture they start at (26, 18) for the spot, (65,
    // 137) for the spot turned by 180 degrees, and (26, 137) for the spot flipped top to bottom. A
    // stroke placed with a wrong turn or flip would show up in one of the last two.
    p.Mean(px - 2, py - 2, 4, 4, spot);
    p.Mean(pw - 1 - px - 2, ph - 1 - py - 2, 4, 4, away);
    p.Mean(px - 2, ph - 1 - py - 2, 4, 4, mirrored);
    // Untouched grey is about 128 in every channel and fails both limits, so passing needs high
    // red and low green. The other two patches check green, which a red stroke would pull far
    // below 108.
    EXPECT_GT(spot[0], 180);
    EXPECT_LT(spot[1], 90);
    EXPECT_NEAR(away[1], 128, 20);
    EXPECT_NEAR(mirrored[1], 128, 20);
}

INSTANTIATE_TEST_SUITE_P(Views, DrawingInRecordingTest,
                         ::testing::Values(StrokeCase{0, true}, StrokeCase{0, false}, StrokeCase{1, true},
                                           StrokeCase{1, false}),
                         [](const auto& info) {
                             // Becomes the test's name suffix, as in rotation1_portrait;
                             // googletest needs suffixes that are unique and free of spaces and
                             // punctuation.
                             return "rotation" + std::to_string(info.param.rotation) +
                                    (info.param.portrait ? "_portrait" : "_landscape");
                         });

TEST_F(FrameCaptureTest, AudioStreamExactlyWhenTheSettingAsksForIt) {
    PushPicture(96, 160);
    for (int audio : {0, 1}) {
        setting.audio = audio;
        // Sound is offered in both rounds, so a missing audio stream can be put down to the
        // setting and not to a lack of input.
        QueueSound();
        // A separate name per round, audio0 and audio1, keeps the second recording from competing
        // with the first one's file.
        capture.SetTimeNameSource([audio] { return L"audio" + std::to_wstring(audio); });
        auto done = Record();
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->success) << QString::fromStdWString(done->errorText).toStdString();
        const FileInfo info = ReadBack(QString::fromStdWString(done->path).toStdString());
        ASSERT_TRUE(info.opened);
        EXPECT_NE(info.Find(AVMEDIA_TYPE_VIDEO), nullptr);
        // Setting 0 must give an audio stream and 1 must not; the video stream is required in
        // both.
        EXPECT_EQ(info.Find(AVMEDIA_TYPE_AUDIO) != nullptr, audio == 0) << "audio setting " << audio;
    }
}

TEST_F(FrameCaptureTest, ScreenshotsInEveryFormatDecode) {
    PushPicture(96, 160);
    // Indexed by screenfmt: 0 is png, 1 is jpg, 2 is bmp.
    const char* const exts[] = {"png", "jpg", "bmp"};
    for (int fmt = 0; fmt < 3; ++fmt) {
        setting.screenfmt = fmt;
        auto done = Screenshot();
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->success) << QString::fromStdWString(done->errorText).toStdString();
        EXPECT_EQ(done->title, L"截屏成功!");
        EXPECT_EQ(capture.LastFile(), done->path);
        const std::filesystem::path file(QString::fromStdWString(done->path).toStdString());
        EXPECT_EQ(file.extension().string(), std::string(".") + exts[fmt]);
        // Decoding proves the content is a real image; the extension alone would not.
        const auto pictures = DecodePictures(file.string());
        ASSERT_EQ(pictures.size(), 1u) << exts[fmt];
        EXPECT_EQ(pictures[0].width, 96);
        EXPECT_FALSE(capture.ScreenshotPending());
    }
}

TEST_F(FrameCaptureTest, NamesInOneSecondGetNumbersAndTheEleventhFails) {
    PushPicture(96, 160);
    for (int i = 0; i < 10; ++i) {
        auto done = Screenshot();
        ASSERT_TRUE(done && done->success);
        // The first file has the bare name, the next nine get (1) to (9). With those ten names
        // taken the eleventh request has none left and must fail.
        const std::string want = i == 0 ? "PIC20260102_030405.png" : "PIC20260102_030405(" + std::to_string(i) + ").png";
        EXPECT_EQ(std::filesystem::path(QString::fromStdWString(done->path).toStdString()).filename().string(), want);
    }
    auto eleventh = Screenshot();
    ASSERT_TRUE(eleventh);
    EXPECT_FALSE(eleventh->success);
    EXPECT_EQ(eleventh->title, L"初始化失败");
    EXPECT_FALSE(capture.ScreenshotPending());
    // The failed attempt must neither add a file nor replace or empty one of the ten.
    EXPECT_EQ(FileCount(out.path()), 10u);
    EXPECT_FALSE(AnyEmptyFile(out.path()));
}

TEST_F(FrameCaptureTest, OutputFolderThatIsAFileFallsBackToTheDesktopOncePerFile) {
    PushPicture(96, 160);
    // A regular file sits where the folder should be, so the folder can neither be used nor
    // created under that path.
    const std::filesystem::path blocker = out.path() / "notafolder";
    { std::ofstream(blocker) << "x"; }
    setting.outdir = blocker.wstring();
    for (int i = 0; i < 2; ++i) {
        auto done = Screenshot();
        ASSERT_TRUE(done && done->success);
        EXPECT_EQ(std::filesystem::path(QString::fromStdWString(done->path).toStdString()).parent_path(),
                  desktop.path() / "Tovanel投屏");
        // Count leaves the messages queued, so the total must be 1 after the first screenshot and
        // 2 after the second: one notice per file.
        EXPECT_EQ(posted.Count(UM_OUTDIR_FALLBACK), i + 1);
    }
    EXPECT_EQ(setting.outdir, blocker.wstring());  // the setting itself stays
    // Both screenshots share the fixed time name, so two files also show that the second did not
    // overwrite the first.
    EXPECT_EQ(FileCount(desktop.path()), 2u);
}

// An output folder on a disk mounted read-only: the screenshot fails with
// that reason (not with what the recorder says of an empty name), and once
// the disk is writable again a recording starts and ends there.
TEST_F(FrameCaptureTest, ReadOnlyFolderGivesItsReasonAndTheNextRecordingStartsOnceWritable) {
    testsupport::PrivateTmpfs disk(out.str(), 16 * 1024 * 1024);
    // Without a mount of its own the test cannot make a disk read-only, so it goes to the skip
    // macro instead of failing on the assertions below.
    if (!disk.Ok()) TOVANEL_SKIP_UNLESS_CI("no private tmpfs: " << disk.Error());
    ASSERT_TRUE(disk.SetReadOnly(true));
    PushPicture(96, 160);
    auto shot = Screenshot();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shot->success);
    EXPECT_EQ(shot->title, L"初始化失败");
    EXPECT_EQ(shot->errorText, L"只读文件");
    EXPECT_FALSE(capture.ScreenshotPending());
    // The refusal comes straight back from StartRecording, so there is no message to wait for.
    const CaptureOutcome refused = capture.StartRecording(setting);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.errorText, L"只读文件");
    EXPECT_EQ(posted.Count(UM_OUTDIR_FALLBACK), 0) << "the folder is there; it is the disk that refuses";

    ASSERT_TRUE(disk.SetReadOnly(false));
    // Uses the same capture object as the two refusals, which must not have left a job or an error
    // behind that blocks a new start.
    auto done = Record();
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->success) << QString::fromStdWString(done->errorText).toStdString();
    EXPECT_EQ(std::filesystem::path(QString::fromStdWString(done->path).toStdString()).parent_path(), out.path());
    const FileInfo info = ReadBack(QString::fromStdWString(done->path).toStdString());
    EXPECT_TRUE(info.opened);
    EXPECT_NE(info.Find(AVMEDIA_TYPE_VIDEO), nullptr);
}

TEST_F(FrameCaptureTest, FailuresLeaveNoEmptyFile) {
    // No picture yet: neither a screenshot nor a recording can start.
    auto shot = Screenshot();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shot->success);
    EXPECT_EQ(shot->title, L"初始化失败");
    EXPECT_FALSE(shot->errorText.empty());
    EXPECT_FALSE(shot->errorFunction.empty());
    const CaptureOutcome rec = capture.StartRecording(setting);
    EXPECT_FALSE(rec.success);
    EXPECT_EQ(rec.title, L"初始化失败");
    EXPECT_FALSE(capture.Recording());
    // Neither refused start may leave a file behind, not even an empty one.
    EXPECT_EQ(FileCount(out.path()), 0u);
    // Results without a job are nothing.
    EXPECT_EQ(capture.OnRecordDone(), nullptr);
    EXPECT_EQ(capture.OnScreenshotDone(), nullptr);
}

TEST_F(FrameCaptureTest, RecordParametersFollowTheSettings) {
    MirrorSetting s;
    // Indexed by recordqualit. A lower CRF means better quality and larger files, so 0 is the best
    // setting.
    const int crf[] = {17, 23, 28};
    for (int q : {0, 1, 2}) {
        s.recordqualit = q;
        EXPECT_EQ(SDlgFrameCapture::RecordParam(s).Crf, crf[q]);
    }
    s.audio = 0;
    s.HwEncoderFlag = false;
    EXPECT_TRUE(SDlgFrameCapture::RecordParam(s).WithAudio);
    EXPECT_FALSE(SDlgFrameCapture::RecordParam(s).UseHwEnCoder);
    EXPECT_EQ(SDlgFrameCapture::RecordParam(s).VideoCodecId, 0);
    // Together with the recordings made with 1, this shows that both non-zero values tested leave
    // sound out.
    s.audio = 2;
    EXPECT_FALSE(SDlgFrameCapture::RecordParam(s).WithAudio);
    s.screenfmt = 1;
    const EnCoderParam shot = SDlgFrameCapture::ScreenshotParam(s);
    // recordqualit is still 2 from the loop, which would give a recording 28; the screenshot gets
    // 17 regardless. Likewise its codec follows screenfmt, here 1 for jpg.
    EXPECT_EQ(shot.Crf, 17);
    EXPECT_FALSE(shot.WithAudio);
    EXPECT_FALSE(shot.UseHwEnCoder);
    EXPECT_EQ(shot.VideoCodecId, 7);  // MJPEG
}

TEST_F(FrameCaptureTest, HiddenBoardClearsTheOverlay) {
    QImage pic(10, 10, QImage::Format_ARGB32);
    pic.fill(Qt::red);
    capture.PushPaintOverlay(true, 0, pic);
    // The wrapper takes ownership of the returned frame, which stays readable here while a newer
    // overlay is pushed.
    media::AVFramePtr before(cache.GetPaintFrame());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->width, 10);
    // The fourth byte of the first pixel is its alpha: 255 for the opaque red, 0 once the overlay
    // is cleared.
    EXPECT_EQ(before->data[0][3], 255);
    // The same opaque picture is passed again, so a transparent result can only come from the
    // hidden flag. The overlay is still a frame afterwards, not a null pointer.
    capture.PushPaintOverlay(false, 0, pic);
    media::AVFramePtr after(cache.GetPaintFrame());
    EXPECT_EQ(after->data[0][3], 0);
    // An angle above 90 turns the picture back: 180 keeps the sides, 270 swaps them.
    QImage wide(20, 10, QImage::Format_ARGB32);
    wide.fill(Qt::transparent);
    // The picture must not be square: with 20x10 the swap shows as 10x20, while the 10x10 one
    // above would look the same either way.
    capture.PushPaintOverlay(true, 270, wide);
    media::AVFramePtr turned(cache.GetPaintFrame());
    EXPECT_EQ(turned->width, 10);
    EXPECT_EQ(turned->height, 20);
}

}  // namespace

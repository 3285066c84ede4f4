/*
 * Writes pictures from the frame's cache to files: a recording and a screenshot are the same kind
 * of encoder job, the screenshot being one that is stopped right after it starts. A start call
 * reserves an output file and runs the job in its own slot. When the encoder ends, the job posts a
 * message, and the matching Done call must follow to read the result and free the slot. Paint
 * strokes take a separate path into the same cache.
 */
#include "app/frame/SDlgFrameCapture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/paint/PaintBoardCanvas.h"
#include "foundation/ui/UserMessages.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "media/recorder/FrameCache.h"

namespace {

// Paths the recorder and the file system accept (MAX_PATH of the names kept).
constexpr size_t kMaxPathChars = 260;

bool IsFolder(const std::wstring& path) {
    struct stat st {};
    return stat(PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The empty placeholder of a job that wrote nothing must not stay behind.
void RemoveIfEmpty(const std::wstring& path) {
    // lstat does not follow a symbolic link, so a link at this path is left alone, as is a file
    // that already holds data.
    if (path.empty()) return;
    const std::string native = PathToNative(path);
    struct stat st {};
    if (lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(native.c_str());
}

// The steady clock does not jump when the system time is changed, so a difference of two values is
// a true duration.
int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CaptureOutcome Failure(const wchar_t* title, const MCErrorInfo& err) {
    CaptureOutcome out;
    out.title = title;
    out.errorText = WinUtil::Utf8ToSStr(err.Text);
    out.errorFunction = WinUtil::Utf8ToSStr(err.Func);
    return out;
}

}  // namespace

SDlgFrameCapture::SceenRecord::SceenRecord(SDlgFrameCapture* frame) : m_manager(frame->m_cache), m_frame(frame) {
    m_manager.SetEnCoderResult(this);
    if (frame->m_clock) m_manager.SetClock(frame->m_clock);
}

// The path is kept before the encoder is set up, because EndJob later takes it from the job. On a
// non-zero return nothing runs and the manager holds the error.
int SDlgFrameCapture::SceenRecord::Start(const wchar_t* path, const EnCoderParam* param) {
    m_path = path ? path : L"";
    const std::string utf8 = WinUtil::UnicodeToUtf8(m_path);
    const int ret = m_manager.InitEnCoder(utf8.c_str(), param);
    if (ret != 0) return ret;
    m_manager.Start();
    return 0;
}

int SDlgFrameCapture::ScreenPhoto::Start(const wchar_t* path, const EnCoderParam* param) {
    const int ret = SceenRecord::Start(path, param);
    if (ret == 0) m_manager.Stop();  // exactly one picture
    return ret;
}

// Only posts: the manager is still inside this call, so the job must not be destroyed here. EndJob
// does that once the message is handled.
void SDlgFrameCapture::SceenRecord::OnEnCoderEnd() {
    if (m_frame->m_post) m_frame->m_post(DoneMessage());
}

UINT SDlgFrameCapture::SceenRecord::DoneMessage() const { return UM_RECORD_DONE; }
UINT SDlgFrameCapture::ScreenPhoto::DoneMessage() const { return UM_SCREENSHOT_DONE; }

SDlgFrameCapture::SDlgFrameCapture(MediaCache::FrameCache* cache, PostFunc post)
    : m_cache(cache), m_post(std::move(post)), m_timeName(WinUtil::GetTimeName), m_desktop(WinUtil::GetDesktopDir) {}

// The jobs are reset in the body, while m_post still exists, because a job that ends during the
// wait reads it through m_frame.
SDlgFrameCapture::~SDlgFrameCapture() {
    // The recorders stop and wait for their workers; their ends post to a
    // frame that is going away, which the frame's teardown already expects.
    m_record.reset();
    m_photo.reset();
}

// Returns the path of a newly reserved file, or an empty string with the errno value in error. An
// unusable outdir is not a failure: the fallback is posted and the product folder under
// m_desktop() is used.
std::wstring SDlgFrameCapture::BuildOutputPath(const std::wstring& outdir, const std::wstring& prefix,
                                               const std::wstring& extension, int* error) {
    std::wstring dir = outdir;
    // A regular file (or anything else) in the way counts as a folder that
    // cannot be made: the file would otherwise be written nowhere.
    if (!WinUtil::CreateDirs(dir) || !IsFolder(dir)) {
        if (m_post) m_post(UM_OUTDIR_FALLBACK);
        dir = WinUtil::MakeProductDir(m_desktop());
    }
    const std::wstring name = prefix + m_timeName();
    std::wstring path = WinUtil::MakeUniqueFile(dir, name, extension, 10);
    // errno is read straight after the failed call, before another call can overwrite it.
    int reason = path.empty() ? errno : 0;
    // 259 characters pass, 260 do not. The placeholder already exists by then, so it is removed
    // before the path is cleared.
    if (path.size() >= kMaxPathChars) {
        RemoveIfEmpty(path);
        path.clear();
        reason = ENAMETOOLONG;
    }
    if (error) *error = reason;
    return path;
}

void SDlgFrameCapture::PushPaintOverlay(bool boardVisible, int angle, const QImage& picture) {
    if (!boardVisible) {
        m_cache->ClearPaint();
        return;
    }
    // Without a picture, the overlay set earlier stays in the cache.
    if (picture.isNull()) return;
    QImage overlay = picture.convertToFormat(QImage::Format_ARGB32);
    // For angle 270, 270 / 90 = 3 is odd, so width and height swap and the picture is turned by
    // 360 - 270 = 90. For 180 the size stays and the turn is 180.
    if (angle > 90) {
        const bool odd = (angle / 90) % 2 == 1;
        const int w = odd ? overlay.height() : overlay.width();
        const int h = odd ? overlay.width() : overlay.height();
        QImage turned = RotateBitmap(overlay, w, h, 360 - angle, kFilterHigh);
        if (turned.isNull()) return;
        overlay = turned;
    }
    // ARGB32 is B, G, R, A in memory on the little-endian machines we run on.
    m_cache->SetPaint(overlay.constBits(), overlay.width(), overlay.height(), static_cast<int>(overlay.bytesPerLine()));
}

EnCoderParam SDlgFrameCapture::RecordParam(const MirrorSetting& s) {
    EnCoderParam p;
    p.Crf = MirrorSetting::RecordCrfByQuality(s.recordqualit);
    // Sound is recorded when the setting is 0; other values leave it out.
    p.WithAudio = s.audio == 0;
    p.UseHwEnCoder = s.HwEncoderFlag;
    p.VideoCodecId = 0;
    return p;
}

EnCoderParam SDlgFrameCapture::ScreenshotParam(const MirrorSetting& s) {
    EnCoderParam p;
    p.Crf = 17;
    p.WithAudio = false;
    p.UseHwEnCoder = false;
    p.VideoCodecId = s.ScreenshotCodec();
    return p;
}

// Takes the slot by reference so that a failed start leaves it empty, and a later EndJob then
// returns null.
CaptureOutcome SDlgFrameCapture::StartJob(std::unique_ptr<SceenRecord>& job, const wchar_t* prefix,
                                          const std::wstring& extension, const EnCoderParam& param,
                                          const std::wstring& outdir) {
    int reason = 0;
    const std::wstring path = BuildOutputPath(outdir, prefix, extension, &reason);
    if (path.empty()) {
        // The file could not be made: that reason (a read-only or full
        // folder), not what the recorder would say of an empty name.
        MCErrorInfo err;
        // AVERROR makes the errno value negative, as FFmpeg codes are: 28 becomes -28. A reason of
        // 0 would read as no error, hence EINVAL.
        err.SetError(AVERROR(reason ? reason : EINVAL), "SDlgFrameCapture::BuildOutputPath");
        job.reset();
        return Failure(L"初始化失败", err);
    }
    const int ret = job->Start(path.c_str(), &param);
    if (ret != 0) {
        // The error is copied out first, since resetting the job destroys the manager that holds
        // it.
        CaptureOutcome out = Failure(L"初始化失败", job->Manager().GetError());
        job.reset();
        RemoveIfEmpty(path);
        return out;
    }
    CaptureOutcome out;
    out.success = true;
    out.path = path;
    return out;
}

// Call it only after the job's done message, when the error state is final. Null means the slot
// was already empty and there is nothing to report.
std::unique_ptr<CaptureOutcome> SDlgFrameCapture::EndJob(std::unique_ptr<SceenRecord>& job, const wchar_t* failTitle,
                                                         const wchar_t* okTitle) {
    if (!job) return nullptr;
    const MCErrorInfo err = job->Manager().GetError();
    auto out = std::make_unique<CaptureOutcome>();
    if (err.HasError()) {
        *out = Failure(failTitle, err);
        const std::wstring path = job->Path();
        job.reset();  // the recorder lets go of the file first
        RemoveIfEmpty(path);
        return out;
    }
    out->success = true;
    out->title = okTitle;
    out->path = job->Path();
    // Set on success only, so a failed job keeps the previous file here.
    m_lastFile = out->path;
    job.reset();
    return out;
}

CaptureOutcome SDlgFrameCapture::StartScreenshot(const MirrorSetting& setting) {
    m_screenshotSetting = setting;
    m_photo = std::make_unique<ScreenPhoto>(this);
    return StartJob(m_photo, L"PIC", setting.ScreenshotExtension(), ScreenshotParam(setting), setting.outdir);
}

std::unique_ptr<CaptureOutcome> SDlgFrameCapture::OnScreenshotDone() { return EndJob(m_photo, L"截图失败", L"截屏成功!"); }

CaptureOutcome SDlgFrameCapture::StartRecording(const MirrorSetting& setting) {
    m_recordSetting = setting;
    m_record = std::make_unique<SceenRecord>(this);
    CaptureOutcome out =
        StartJob(m_record, L"VID", setting.RecordExtension(), RecordParam(setting), setting.outdir);
    // A failed start leaves the earlier start time unchanged.
    if (out.success) m_recordStart = SteadySeconds();
    return out;
}

// Only asks the recorder to end; the job stays in its slot until OnRecordDone collects the result.
void SDlgFrameCapture::StopRecording() {
    if (m_record) m_record->Manager().Stop();
}

void SDlgFrameCapture::StopJobs() {
    if (m_photo) m_photo->Manager().Stop();
    StopRecording();
}

std::unique_ptr<CaptureOutcome> SDlgFrameCapture::OnRecordDone() { return EndJob(m_record, L"录制失败", L"录制完成!"); }

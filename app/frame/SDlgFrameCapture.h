#pragma once
// Recordings and screenshots of one mirror frame: the two capture jobs on the
// frame's recording cache, the output file names with the desktop fallback,
// the drawing board's picture handed to the recorder as the overlay, and the
// texts the frame shows for each result. The frame owns one of these and
// wires its toolbar buttons, timers and message boxes to it; what would be
// posted to the frame's window goes through the post function.
// Everything runs on the UI thread except the jobs' OnEnCoderEnd, which only
// posts.
#include <QImage>

#include <functional>
#include <memory>
#include <string>

#include "app/setting/MirrorSetting.h"
#include "platform/WinTypes.h"
#include "media/recorder/EnCoderManager.h"

namespace MediaCache {
class FrameCache;
}

// What the frame shows when a job started or ended.
struct CaptureOutcome {
    bool success = false;
    std::wstring title;  // "截屏成功!", "录制完成!", "初始化失败", "截图失败", "录制失败"
    std::wstring errorText;
    std::wstring errorFunction;
    std::wstring path;   // the file written, on success
};

class SDlgFrameCapture {
public:
    // Posts a message (wParam 0, lParam 0) to the frame's window; any thread.
    using PostFunc = std::function<void(UINT msg)>;

    // A recording: the recorder on the frame's cache; its end posts UM_RECORD_DONE.
    class SceenRecord : public IEnCoderResult {
    public:
        explicit SceenRecord(SDlgFrameCapture* frame);
        ~SceenRecord() override = default;
        // UI thread: 0, or the recorder's non-zero result.
        virtual int Start(const wchar_t* path, const EnCoderParam* param);
        // Recorder's encode thread, once the job has ended.
        void OnEnCoderEnd() override;
        EnCoderManager& Manager() { return m_manager; }
        const std::wstring& Path() const { return m_path; }

    protected:
        virtual UINT DoneMessage() const;
        EnCoderManager m_manager;
        std::wstring m_path;
        SDlgFrameCapture* m_frame;
    };

    // One picture: started and at once asked to stop; posts UM_SCREENSHOT_DONE.
    class ScreenPhoto : public SceenRecord {
    public:
        explicit ScreenPhoto(SDlgFrameCapture* frame) : SceenRecord(frame) {}
        int Start(const wchar_t* path, const EnCoderParam* param) override;

    protected:
        UINT DoneMessage() const override;
    };

    SDlgFrameCapture(MediaCache::FrameCache* cache, PostFunc post);
    ~SDlgFrameCapture();
    SDlgFrameCapture(const SDlgFrameCapture&) = delete;
    SDlgFrameCapture& operator=(const SDlgFrameCapture&) = delete;

    // Where the time part of names and the desktop folder come from
    // (WinUtil::GetTimeName and WinUtil::GetDesktopDir unless set).
    void SetTimeNameSource(std::function<std::wstring()> source) { m_timeName = std::move(source); }
    void SetDesktopSource(std::function<std::wstring()> source) { m_desktop = std::move(source); }
    // The pacing clock of the jobs' recorders (tests).
    void SetRecordClock(IRecordClock* clock) { m_clock = clock; }

    // A new empty file in outdir (or, when outdir cannot be made a folder, in
    // "Tovanel投屏" on the desktop, after posting UM_OUTDIR_FALLBACK) named
    // prefix + time + "(n)" + "." + extension; empty when none can be made,
    // with the reason (an errno value) in *error when given.
    std::wstring BuildOutputPath(const std::wstring& outdir, const std::wstring& prefix,
                                 const std::wstring& extension, int* error = nullptr);

    // The drawing board's picture as the recorder's overlay: hidden board ->
    // cleared overlay; angles above 90 turn the picture back by 360 - angle.
    void PushPaintOverlay(bool boardVisible, int angle, const QImage& picture);

    // Screenshot with the settings' format. On failure the outcome holds
    // "初始化失败" and the job is gone.
    CaptureOutcome StartScreenshot(const MirrorSetting& setting);
    // UM_SCREENSHOT_DONE: null when no screenshot job exists.
    std::unique_ptr<CaptureOutcome> OnScreenshotDone();
    bool ScreenshotPending() const { return m_photo != nullptr; }

    CaptureOutcome StartRecording(const MirrorSetting& setting);
    // The recording's sound level (UM_RECORD_VOLUME); nothing without a recording.
    void SetRecordVolume(int percent) {
        if (m_record) m_record->Manager().SetVolume(percent);
    }
    // The record button while a recording runs: asks it to end.
    void StopRecording();
    // The frame closing: asks a running screenshot and a running recording to end.
    void StopJobs();
    // UM_RECORD_DONE: null when no recording job exists.
    std::unique_ptr<CaptureOutcome> OnRecordDone();
    bool Recording() const { return m_record != nullptr; }
    // The running recording's recorder, null without one (UI thread; its
    // counters may be read from any thread).
    const EnCoderManager* RecordManager() const { return m_record ? &m_record->Manager() : nullptr; }
    // Whole seconds of the steady clock when the recording started.
    int64_t RecordStartSeconds() const { return m_recordStart; }
    const std::wstring& LastFile() const { return m_lastFile; }
    const MirrorSetting& RecordSetting() const { return m_recordSetting; }
    const MirrorSetting& ScreenshotSetting() const { return m_screenshotSetting; }

    static EnCoderParam RecordParam(const MirrorSetting& setting);
    static EnCoderParam ScreenshotParam(const MirrorSetting& setting);

private:
    friend class SceenRecord;
    CaptureOutcome StartJob(std::unique_ptr<SceenRecord>& job, const wchar_t* prefix, const std::wstring& extension,
                            const EnCoderParam& param, const std::wstring& outdir);
    std::unique_ptr<CaptureOutcome> EndJob(std::unique_ptr<SceenRecord>& job, const wchar_t* failTitle,
                                           const wchar_t* okTitle);

    MediaCache::FrameCache* m_cache;
    PostFunc m_post;
    std::function<std::wstring()> m_timeName;
    std::function<std::wstring()> m_desktop;
    IRecordClock* m_clock = nullptr;
    std::unique_ptr<SceenRecord> m_record;
    std::unique_ptr<SceenRecord> m_photo;
    MirrorSetting m_recordSetting;
    MirrorSetting m_screenshotSetting;
    int64_t m_recordStart = 0;
    std::wstring m_lastFile;
};

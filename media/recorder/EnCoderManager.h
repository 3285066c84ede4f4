#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "media/recorder/AudioEnCodeMission.h"
#include "media/recorder/IWorkNotify.h"
#include "media/recorder/MCEnCoderBase.h"
#include "media/recorder/MCErrorInfo.h"
#include "media/recorder/MCMuxerBase.h"
#include "media/recorder/RecordClock.h"
#include "media/recorder/VideoEnCodeMission.h"

namespace MediaCache {
class FrameCache;
}

// What a recording or screenshot is asked for.
struct EnCoderParam {
    int Crf = 17;              // "crf": 17 high, 23 standard, 28 low
    bool WithAudio = true;     // record the sound when the container has an audio codec
    bool UseHwEnCoder = true;  // try the graphics driver's encoders first
    int VideoCodecId = 0;      // AVCodecID; 0: the container's default
};

// The end of a recording or screenshot job. Called once per successfully
// initialised job, on the thread of the encode mission that ended last.
class IEnCoderResult {
public:
    virtual ~IEnCoderResult() = default;
    virtual void OnEnCoderEnd() = 0;
};

// Makes one recording or one screenshot of a mirror frame from its frame
// cache: muxer, video encoder (hardware first for H.264 containers), audio
// encoder when wanted, one encode thread per stream, trailer, read-back check
// and the end reported to the listener. InitEnCoder, Start, Stop, SetVolume,
// GetError and the destructor: the UI thread. OnWorkEnd: the encode threads;
// only the one that brings the counter to 0 touches the muxer, the error
// record and the listener. The manager must not be destroyed from inside
// the listener's call.
class EnCoderManager : public IWorkNotify {
public:
    static constexpr int kVideoTimeBaseDen = 30;
    static constexpr int kAudioSampleRate = 44100;
    static constexpr int kAudioChannels = 2;
    static constexpr int64_t kAudioBitRate = 256000;
    static constexpr int kStopPollMs = 100;

    explicit EnCoderManager(MediaCache::FrameCache* source);
    ~EnCoderManager() override;
    EnCoderManager(const EnCoderManager&) = delete;
    EnCoderManager& operator=(const EnCoderManager&) = delete;

    void SetEnCoderResult(IEnCoderResult* listener) { m_listener = listener; }
    // UI thread, before InitEnCoder: the pacing clock (wall clock by default).
    void SetClock(IRecordClock* clock);

    // path: UTF-8. 0 when the file is open and its header written; negative
    // otherwise (mostly -22; the error record holds the cause).
    int InitEnCoder(const char* path, const EnCoderParam* param);
    int Start();
    // The UI thread, or a mission's thread when it fails.
    int Stop();
    void SetVolume(int percent) { m_audioMission.SetVolume(percent); }
    MCErrorInfo GetError() const { return m_error; }

    void OnWorkEnd(int result) override;

    // Whether H.264 containers are tried with the hardware encoders.
    static bool IsHwContainer(const char* formatName);
    // Read after the end (diagnostics and tests).
    const MCEnCoderBase* VideoEnCoder() const { return m_videoEnCoder.get(); }
    const MCEnCoderBase* AudioEnCoder() const { return m_audioEnCoder.get(); }
    const VideoEnCodeMission& VideoMission() const { return m_videoMission; }
    const AudioEnCodeMission& AudioMission() const { return m_audioMission; }

private:
    void WaitForMissions();
    void Release();
    int InitVideoStreamSw(const AVFrame* picture, AVCodecID codec);
    int InitVideoStreamHw(const AVFrame* picture);
    int OpenVideoEnCoder(MCEnCoderBase* encoder, const AVFrame* picture, AVCodecID codec);
    int InitAudioStream();
    int AddAllStream();
    void CheckFileComplete();
    // Whether the output file opens as its container and holds at least one
    // whole video packet.
    bool FileHoldsVideo() const;
    // After a failed recording: the output file goes only when it surely holds nothing.
    void RemoveIfUnplayable();

    MCErrorInfo m_error;
    MediaCache::FrameCache* m_source;
    std::unique_ptr<MCEnCoderBase> m_videoEnCoder;
    std::unique_ptr<MCEnCoderBase> m_audioEnCoder;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    std::unique_ptr<MCMuxerBase> m_muxer;
    EnCoderParam m_param;
    VideoEnCodeMission m_videoMission;
    AudioEnCodeMission m_audioMission;
    std::atomic<int> m_runningMissions{0};
    // Set by Stop: a stop asked for while Start still starts the missions (a
    // mission that failed at once, on its own thread) reaches the later ones too.
    std::atomic<bool> m_stopRequested{false};
    IEnCoderResult* m_listener = nullptr;
    std::string m_path;
    IRecordClock* m_clock = IRecordClock::Wall();
};

/*
 * Sets up a recording file from a cached picture, runs a video and an audio mission that fill it,
 * and finishes the file when the last one ends. InitEnCoder opens the encoders, adds their streams
 * to the muxer and writes the header; Start then launches the missions, and Stop only asks them to
 * end. Each mission reports through OnWorkEnd on its own thread, where the last one writes the
 * trailer, settles the error, checks the file and tells the listener. Encoders, streams and muxer
 * are shared with the mission threads, so WaitForMissions must come before Release.
 */
#include "media/recorder/EnCoderManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/recorder/FrameCache.h"
#include "media/recorder/MCEnCoderHw.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

struct ContainerRow {
    const char* name;
    AVCodecID codec;
};

// Containers by output format name; the H.264 rows are those for which the
// hardware encoders are tried ("asf,wmv,wma" never equals a format name).
const ContainerRow kContainers[] = {
    {"mp4", AV_CODEC_ID_H264}, {"avi", AV_CODEC_ID_H264},   {"flv", AV_CODEC_ID_H264},
    {"asf,wmv,wma", AV_CODEC_ID_MPEG4}, {"gif", AV_CODEC_ID_GIF},
};

constexpr const char* kCheckFailedText = "校验生成文件异常，文件损坏，请检测磁盘空间是否充足";

// FFmpeg may replace the dictionary by one holding the options it did not use, so the owner frees
// whatever the pointer holds at the end.
struct DictOwner {
    AVDictionary* d = nullptr;
    ~DictOwner() { av_dict_free(&d); }
};

}  // namespace

EnCoderManager::EnCoderManager(MediaCache::FrameCache* source)
    : m_source(source), m_videoMission(this), m_audioMission(this) {}

EnCoderManager::~EnCoderManager() {
    WaitForMissions();
    Release();
}

void EnCoderManager::SetClock(IRecordClock* clock) {
    m_clock = clock ? clock : IRecordClock::Wall();
    m_videoMission.SetClock(m_clock);
    m_audioMission.SetClock(m_clock);
}

// The whole name must match: "mp4" is accepted, while "gif" is refused although it has a row,
// because that row is not H.264.
bool EnCoderManager::IsHwContainer(const char* formatName) {
    if (!formatName)
        return false;
    for (const ContainerRow& row : kContainers)
        if (row.codec == AV_CODEC_ID_H264 && std::strcmp(row.name, formatName) == 0)
            return true;
    return false;
}

// Must not run on a mission thread, and so not from the listener's OnEnCoderEnd, which is called
// on one: the thread would join itself.
void EnCoderManager::WaitForMissions() {
    while (m_runningMissions != 0) {
        // Asked again on every turn, because starting a mission clears its stop flag.
        Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    }
    // The counter reaches 0 before the last mission writes the trailer and
    // calls the listener: join both threads before anything is freed.
    m_videoMission.Join(true);
    m_audioMission.Join(true);
}

void EnCoderManager::Release() {
    m_videoEnCoder.reset();
    m_audioEnCoder.reset();
    m_muxer.reset();
    // The streams belong to the muxer's context and have gone with it; only the pointers are
    // cleared.
    m_videoStream = nullptr;
    m_audioStream = nullptr;
}

// Prepares everything up to the file header; Start is a separate step. A null param keeps the
// settings of the previous call. A recording still running is stopped and waited for first.
int EnCoderManager::InitEnCoder(const char* path, const EnCoderParam* param) {
    if (param)
        m_param = *param;
    WaitForMissions();
    Release();
    m_error = MCErrorInfo();
    m_path = path ? path : "";

    int result = 0;
    // The cached picture supplies the size and pixel format for the encoder, so a recording cannot
    // be set up before one has arrived.
    media::AVFramePtr picture(m_source ? m_source->GetVideoFrame() : nullptr);
    if (!picture || picture->width == 0 || picture->height == 0) {
        result = AVERROR(EINVAL);
    } else {
        m_muxer = std::make_unique<MCMuxerBase>();
        result = m_muxer->InitOutputFmt(path, nullptr);
        if (result >= 0) {
            const AVOutputFormat* ofmt = m_muxer->Context()->oformat;
            const AVCodecID codec =
                m_param.VideoCodecId != 0 ? static_cast<AVCodecID>(m_param.VideoCodecId) : ofmt->video_codec;
            // The result is ignored on purpose: after a failure m_videoEnCoder is still empty, and
            // the next step opens the software encoder instead.
            if (IsHwContainer(ofmt->name) && m_param.UseHwEnCoder)
                InitVideoStreamHw(picture.get());
            if (!m_videoEnCoder && InitVideoStreamSw(picture.get(), codec) < 0)
                result = AVERROR(EINVAL);
            // Sound is left out without an error when it is not wanted or the container has no
            // audio codec. Once it is wanted, failing to open its encoder fails the whole
            // recording.
            if (result >= 0 && m_param.WithAudio && ofmt->audio_codec != AV_CODEC_ID_NONE &&
                InitAudioStream() < 0)
                result = AVERROR(EINVAL);
            if (result >= 0) {
                // The header describes the streams, so all of them must be added before it is
                // written.
                result = AddAllStream();
                if (result >= 0)
                    result = m_muxer->WriteHead(nullptr);
            }
        }
    }
    picture.reset();
    // An error already stored by a helper is more precise than the code here, which may be a plain
    // EINVAL; the muxer's own error comes next, and the bare code last.
    if (result < 0 && !m_error.HasError()) {
        if (m_muxer && m_muxer->GetError().HasError())
            m_error = m_muxer->GetError();
        else
            m_error.SetError(result, "EnCoderManager::InitEnCoder");
    }
    return result;
}

int EnCoderManager::OpenVideoEnCoder(MCEnCoderBase* encoder, const AVFrame* picture, AVCodecID codec) {
    media::AVCodecParametersPtr par = media::MakeCodecParameters();
    if (!par)
        return AVERROR(ENOMEM);
    par->codec_id = codec;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    // Rounded down to even numbers, 1081 to 1080, because pixel formats with halved chroma need
    // even sizes.
    par->width = picture->width & ~1;
    par->height = picture->height & ~1;
    par->format = picture->format;
    DictOwner options;
    av_dict_set(&options.d, "crf", std::to_string(m_param.Crf).c_str(), 0);
    // Containers with this flag, MP4 among them, keep the codec's configuration in the file
    // header. The encoder has to know that before it is opened.
    if (m_muxer->Context()->oformat->flags & AVFMT_GLOBALHEADER)
        av_dict_set(&options.d, "flags", "+global_header", AV_DICT_APPEND);
    return encoder->InitEnCoder(par.get(), 1, kVideoTimeBaseDen, &options.d, nullptr);
}

int EnCoderManager::InitVideoStreamSw(const AVFrame* picture, AVCodecID codec) {
    auto encoder = std::make_unique<MCEnCoderBase>();
    const int ret = OpenVideoEnCoder(encoder.get(), picture, codec);
    if (ret == 0) {
        m_videoEnCoder = std::move(encoder);
        return 0;
    }
    if (encoder->GetError().HasError())
        m_error = encoder->GetError();
    else
        m_error.SetError(ret, "EnCoderManager::InitVideoStreamSw");
    return ret;
}

// The error is returned but not put into m_error. Left there, it would make OnWorkEnd treat a
// recording that went on with the software encoder as failed.
int EnCoderManager::InitVideoStreamHw(const AVFrame* picture) {
    auto encoder = std::make_unique<MCEnCoderHw>();
    const int ret = OpenVideoEnCoder(encoder.get(), picture, AV_CODEC_ID_H264);
    if (ret == 0)
        m_videoEnCoder = std::move(encoder);
    return ret;
}

int EnCoderManager::InitAudioStream() {
    media::AVCodecParametersPtr par = media::MakeCodecParameters();
    if (!par)
        return AVERROR(ENOMEM);
    par->codec_id = m_muxer->Context()->oformat->audio_codec;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    // This is the format asked for. AudioFilter later reads the format, rate and layout from the
    // opened encoder's context and converts the sound to those.
    par->format = AV_SAMPLE_FMT_FLT;
    par->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&par->ch_layout, kAudioChannels);
    par->bit_rate = kAudioBitRate;
    auto encoder = std::make_unique<MCEnCoderBase>();
    // With one tick per sample, pts values are sample counts, which is how AudioEnCodeMission
    // stamps its frames.
    const int ret = encoder->InitEnCoder(par.get(), 1, kAudioSampleRate, nullptr, nullptr);
    if (ret == 0) {
        m_audioEnCoder = std::move(encoder);
        return 0;
    }
    if (encoder->GetError().HasError())
        m_error = encoder->GetError();
    else
        m_error.SetError(ret, "EnCoderManager::InitAudioStream");
    return ret;
}

// Gives each opened encoder a stream in the muxer, video first. One parameter object serves both,
// since filling it from a context replaces its earlier content.
int EnCoderManager::AddAllStream() {
    media::AVCodecParametersPtr par = media::MakeCodecParameters();
    int ret = par ? 0 : AVERROR(ENOMEM);
    if (ret >= 0 && m_videoEnCoder) {
        AVCodecContext* ctx = m_videoEnCoder->Context();
        ret = avcodec_parameters_from_context(par.get(), ctx);
        if (ret >= 0)
            ret = m_muxer->AddStream(par.get(), &ctx->time_base);
        if (ret >= 0)
            m_videoStream = m_muxer->Stream(ret);
    }
    if (ret >= 0 && m_audioEnCoder) {
        AVCodecContext* ctx = m_audioEnCoder->Context();
        ret = avcodec_parameters_from_context(par.get(), ctx);
        if (ret >= 0)
            ret = m_muxer->AddStream(par.get(), &ctx->time_base);
        if (ret >= 0)
            m_audioStream = m_muxer->Stream(ret);
    }
    par.reset();
    if (ret < 0) {
        if (m_muxer->GetError().HasError())
            m_error = m_muxer->GetError();
        else
            m_error.SetError(ret, "EnCoderManager::AddAllStream");
        return ret;
    }
    // ret may hold the last stream's index here, for example 1 with both streams, so success is
    // returned as a plain 0.
    return 0;
}

int EnCoderManager::Start() {
    // Both missions get the same start time, so sound and pictures are measured from one zero
    // point.
    const int64_t start = m_clock->NowUs();
    // Cleared before the first mission starts: one that fails at once sets it again through
    // OnWorkEnd, and the check at the end must still see that.
    m_stopRequested = false;
    // Each mission is counted before its thread starts, so the count never
    // drops below the number still to report.
    if (m_videoStream) {
        ++m_runningMissions;
        m_videoMission.Start(m_muxer.get(), m_videoStream, m_videoEnCoder.get(), start, m_source);
    }
    if (m_audioStream) {
        ++m_runningMissions;
        m_audioMission.Start(m_muxer.get(), m_audioStream, m_audioEnCoder.get(), start, m_source);
    }
    // Starting a mission clears its stop: one asked for by a mission started
    // first is asked again of all.
    if (m_stopRequested) Stop();
    return 0;
}

// Returns at once, while the threads may still be encoding and flushing. The file is finished only
// when the listener is called.
int EnCoderManager::Stop() {
    m_stopRequested = true;
    m_videoMission.RequestStop();
    m_audioMission.RequestStop();
    return 0;
}

// Runs on the thread of the mission that ends. A failure of one mission stops the other too, so
// that the file is closed instead of going on with one stream.
void EnCoderManager::OnWorkEnd(int result) {
    if (result != 0)
        Stop();
    if (--m_runningMissions > 0)
        return;
    // Written by the last mission only, because no packet may follow the trailer.
    m_muxer->WriteTrailer();
    const MCErrorInfo audioError = m_audioMission.GetError();
    if (audioError.HasError())
        m_error = audioError;
    // Read after the audio error, so the video error is the one kept when both missions failed.
    const MCErrorInfo videoError = m_videoMission.GetError();
    if (videoError.HasError())
        m_error = videoError;
    if (m_error.Code == 0)
        CheckFileComplete();
    else
        RemoveIfUnplayable();
    // Called last, when the error and the fate of the file are settled.
    if (m_listener)
        m_listener->OnEnCoderEnd();
}

// Returns at the first usable video packet, so a good file costs few reads; one without pictures
// is read to its end.
bool EnCoderManager::FileHoldsVideo() const {
    AVFormatContext* ic = nullptr;
    DictOwner options;
    av_dict_set(&options.d, "pattern_type", "none", 0);
    if (avformat_open_input(&ic, m_path.c_str(), nullptr, &options.d) != 0)
        return false;
    // Created only after a successful open: a failed avformat_open_input frees its context itself.
    struct InputOwner {
        AVFormatContext* ic;
        ~InputOwner() { avformat_close_input(&ic); }
    } input{ic};
    // Only the container is read: whether this process could decode the
    // pictures (a decoder missing or failing to open) says nothing about the
    // file. Some containers make their streams as their packets come.
    media::AVPacketPtr packet = media::MakePacket();
    while (packet && av_read_frame(ic, packet.get()) >= 0) {
        const int index = packet->stream_index;
        // A packet cut by the end of the file is not one.
        const bool video = index >= 0 && index < static_cast<int>(ic->nb_streams) &&
                           ic->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->size > 0 &&
                           !(packet->flags & AV_PKT_FLAG_CORRUPT);
        // Released on each turn, before the packet is used for the next read and before any
        // return.
        av_packet_unref(packet.get());
        if (video)
            return true;
    }
    return false;
}

void EnCoderManager::RemoveIfUnplayable() {
    // A recording that failed (a full disk, a lost device) keeps what it
    // holds; only a file that does not open as its container or holds no
    // picture at all is in the way. When unsure, it stays. The error stays
    // the reason the user is told.
    if (m_path.empty() || FileHoldsVideo())
        return;
    std::remove(m_path.c_str());
}

// Tries to open the finished file, and reads no pictures. That already catches an MP4 whose index
// was never written, since it does not open. Used only when no mission reported an error, so it
// does not hide an earlier cause.
void EnCoderManager::CheckFileComplete() {
    AVFormatContext* ic = nullptr;
    DictOwner options;
    av_dict_set(&options.d, "pattern_type", "none", 0);  // a name is never a numbered pattern
    if (avformat_open_input(&ic, m_path.c_str(), nullptr, &options.d) == 0) {
        avformat_close_input(&ic);
        return;
    }
    // The fields are filled directly so that the user gets this text about the damaged file.
    m_error.Code = 22;
    m_error.Text = kCheckFailedText;
    m_error.Func = "EnCoderManager::CheckFileComplete";
}

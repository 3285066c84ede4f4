#include "media/recorder/MCMuxerBase.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

bool FormatIs(const AVFormatContext* ctx, const char* name) {
    return ctx && ctx->oformat && ctx->oformat->name && std::strcmp(ctx->oformat->name, name) == 0;
}

}  // namespace

MCMuxerBase::~MCMuxerBase() { CloseAndFree(); }

void MCMuxerBase::CloseAndFree() {
    if (!m_ctx)
        return;
    if (m_file.Io() && m_ctx->pb == m_file.Io())
        m_ctx->pb = nullptr;
    m_file.Close();
    avformat_free_context(m_ctx);
    m_ctx = nullptr;
}

int MCMuxerBase::Fail(int code, const char* operation) {
    if (code < 0)
        m_error.SetError(code, operation);
    return code;
}

AVStream* MCMuxerBase::Stream(int index) const {
    if (!m_ctx || index < 0 || index >= static_cast<int>(m_ctx->nb_streams))
        return nullptr;
    return m_ctx->streams[index];
}

int MCMuxerBase::InitOutputFmt(const char* path, const char* formatName) {
    static const char* const kOp = "MCMuxerBase::InitOutputFmt";
    if (!path)
        return Fail(AVERROR(EINVAL), kOp);
    AVFormatContext* ctx = nullptr;
    const int ret = avformat_alloc_output_context2(&ctx, nullptr, formatName, path);
    if (ret < 0 || !ctx)
        return Fail(ret < 0 ? ret : AVERROR(ENOMEM), kOp);
    CloseAndFree();
    m_ctx = ctx;
    m_path = path;
    return 0;
}

int MCMuxerBase::AddStream(AVCodecParameters* params, AVRational* timeBase) {
    static const char* const kOp = "MCMuxerBase::AddStream";
    if (!m_ctx || !params || !timeBase)
        return Fail(AVERROR(EINVAL), kOp);
    AVStream* st = avformat_new_stream(m_ctx, avcodec_find_encoder(params->codec_id));
    if (!st)
        return Fail(AVERROR(ENOMEM), kOp);
    int ret = avcodec_parameters_copy(st->codecpar, params);
    if (ret < 0)
        return Fail(ret, kOp);
    st->codecpar->codec_tag = 0;  // the muxer picks its own tag
    st->time_base = *timeBase;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        AdjustVideoStream(st);
    else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        AdjustAudioStream(st);
    *timeBase = st->time_base;
    ret = avcodec_parameters_copy(params, st->codecpar);
    if (ret < 0)
        return Fail(ret, kOp);
    return st->index;
}

void MCMuxerBase::AdjustVideoStream(AVStream* st) {
    if (FormatIs(m_ctx, "mxf")) {
        const int rate = st->time_base.num ? st->time_base.den / st->time_base.num : 0;
        const int fixed = rate <= 30 ? 30 : 60;
        st->time_base = AVRational{1, fixed};
    } else if (FormatIs(m_ctx, "mp3")) {
        st->disposition |= AV_DISPOSITION_ATTACHED_PIC;
    }
}

void MCMuxerBase::AdjustAudioStream(AVStream* st) {
    AVCodecParameters* par = st->codecpar;
    if (FormatIs(m_ctx, "flv") || FormatIs(m_ctx, "swf")) {
        if (par->sample_rate != 11025 && par->sample_rate != 22050 && par->sample_rate != 44100)
            par->sample_rate = 44100;
        if (par->ch_layout.nb_channels > 2) {
            av_channel_layout_uninit(&par->ch_layout);
            av_channel_layout_default(&par->ch_layout, 2);
        }
    } else if (FormatIs(m_ctx, "mxf")) {
        par->sample_rate = 48000;
    } else if (FormatIs(m_ctx, "wtv")) {
        if (par->sample_rate < 44100)
            par->sample_rate = 44100;
    } else if (m_ctx->oformat->video_codec == AV_CODEC_ID_MPEG1VIDEO) {
        par->sample_rate = 48000;
        par->bit_rate = 128000;
    }
}

int MCMuxerBase::WritePacket(AVPacket* packet) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (!m_ctx)
        return Fail(AVERROR(EINVAL), "MCMuxerBase::WritePacket");
    const bool ownFile = m_file.Io() && m_ctx->pb == m_file.Io();
    const int64_t bytes = packet ? packet->size : 0;
    if (ownFile) {
        // A packet that would leave no room for the trailer never reaches the
        // muxer: the file so far stays one it can finish.
        const int room = m_file.MakeRoom(bytes);
        if (room < 0)
            return Fail(room, "MCMuxerBase::WritePacket");
    }
    const int64_t before = ownFile ? m_file.Written() : 0;
    const int ret = av_interleaved_write_frame(m_ctx, packet);
    if (ownFile)
        m_file.PacketTaken(bytes, before);
    if (ret < 0)
        return Fail(ret, "MCMuxerBase::WritePacket");
    return 0;
}

int MCMuxerBase::WriteHead(AVDictionary* options) {
    static const char* const kOp = "MCMuxerBase::WriteHead";
    struct FreeOptions {
        AVDictionary** d;
        ~FreeOptions() { av_dict_free(d); }
    } freeOptions{&options};
    if (!m_ctx)
        return Fail(AVERROR(EINVAL), kOp);
    if (FormatIs(m_ctx, "mp3"))
        av_dict_set(&options, "id3v2_version", "3", 0);
    // A plain MP4 has its index only at the end: cut short by a full disk or a
    // crash, nothing of it plays. In fragments (each with its own index, at
    // most a second apart) everything written before the cut stays playable.
    // The header waits for the first fragment: only then is known how far
    // B-frames delay the first picture (its edit list starts the file at 0).
    if (FormatIs(m_ctx, "mp4") || FormatIs(m_ctx, "mov")) {
        av_dict_set(&options, "movflags", "frag_keyframe+delay_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "1000000", 0);
    }
    if (FormatIs(m_ctx, "image2") || FormatIs(m_ctx, "image2pipe"))
        av_dict_set(&options, "update", "1", 0);  // one picture to the one name, no number pattern
    if (!(m_ctx->oformat->flags & AVFMT_NOFILE) && !m_ctx->pb) {
        // The path is a file name, never a protocol; the file keeps room for the trailer.
        const int ret = m_file.Open(m_path);
        if (ret < 0)
            return Fail(ret, kOp);
        m_ctx->pb = m_file.Io();
    }
    const int ret = avformat_write_header(m_ctx, &options);
    return ret < 0 ? Fail(ret, kOp) : 0;
}

int MCMuxerBase::WriteTrailer() {
    static const char* const kOp = "MCMuxerBase::WriteTrailer";
    if (!m_ctx)
        return Fail(AVERROR(EINVAL), kOp);
    if (m_ctx->pb)
        avio_flush(m_ctx->pb);
    // A fragmented MP4's trailer reports the size of its fragment index: only
    // a negative result is a failure.
    int ret = av_write_trailer(m_ctx);
    if (ret < 0)
        return Fail(ret, kOp);
    if (m_file.Io() && m_ctx->pb == m_file.Io()) {
        m_ctx->pb = nullptr;
        ret = m_file.Close();
    }
    avformat_free_context(m_ctx);
    m_ctx = nullptr;
    return ret < 0 ? Fail(ret, kOp) : 0;
}

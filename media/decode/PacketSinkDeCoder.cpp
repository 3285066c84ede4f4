/*
 * Decodes one stream's packets and passes each frame it takes out to the attached sinks. Open
 * builds the context and then opens the sinks with it, so sinks have to be added beforehand.
 * PushPacket first applies a pending audio format change, then sends the packet and fetches at
 * most one frame. Context and frame must both exist for decoding; without them packets are
 * refused.
 */
#include "media/decode/PacketSinkDeCoder.h"

#include <cstring>

void PacketSinkDeCoder::AddSink(FrameSinkBase* sink) { m_sinks.push_back(sink); }

bool PacketSinkDeCoder::Open(AVCodecParameters* params) {
    // A previous session's context (a re-open without Close) is replaced.
    m_ctx.reset();
    m_frame.reset();
    if (!params)
        return false;
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec)
        return false;
    m_ctx.reset(avcodec_alloc_context3(codec));
    if (!m_ctx)
        return false;
    if (avcodec_parameters_to_context(m_ctx.get(), params) < 0)
        return false;
    if (avcodec_open2(m_ctx.get(), codec, nullptr) < 0)
        return false;
    m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_frame = media::MakeFrame();
    if (!m_frame)
        return false;
    bool all = true;
    // The call stands before && so that a failing sink does not keep the later ones from being
    // opened.
    for (FrameSinkBase* sink : m_sinks)
        all = sink->Open(m_ctx.get()) && all;
    return all;
}

void PacketSinkDeCoder::Close() {
    // Sinks close while the context they were opened with still exists.
    for (FrameSinkBase* sink : m_sinks)
        sink->Close();
    m_ctx.reset();
    m_frame.reset();
}

bool PacketSinkDeCoder::PushPacket(AVPacket* packet, AudioParamChange* change) {
    if (change && change->MediaType == 1 && change->Changed) {
        if (ReOpenAudio(*change) < 0)
            return false;
    }
    if (!m_ctx || !m_frame)
        return false;

    // A refused packet shows up as a missing frame below; the decoder is kept
    // for the next one.
    avcodec_send_packet(m_ctx.get(), packet);
    int ret = avcodec_receive_frame(m_ctx.get(), m_frame.get());
    // The decoder needs more input before it can give a frame, which is normal and counts as
    // success.
    if (ret == AVERROR(EAGAIN))
        return true;
    if (ret < 0)
        return false;

    bool all = true;
    for (FrameSinkBase* sink : m_sinks)
        all = sink->PushFrame(m_frame.get()) && all;
    // Drops the decoder's buffers right after the last sink, so a sink that needs the frame longer
    // must hold its own reference.
    av_frame_unref(m_frame.get());
    return all;
}

int PacketSinkDeCoder::ReOpenAudio(const AudioParamChange& change) {
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(change.CodecId));
    // A null codec is allowed here; it becomes AVERROR_DECODER_NOT_FOUND further down, after which
    // the old context is dropped as well.
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return AVERROR(ENOMEM);
    ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    ctx->codec_id = static_cast<AVCodecID>(change.CodecId);
    ctx->sample_rate = change.SampleRate;
    av_channel_layout_uninit(&ctx->ch_layout);
    if (change.Channels > 0)
        av_channel_layout_default(&ctx->ch_layout, change.Channels);
    if (!change.ExtraData.empty()) {
        size_t size = change.ExtraData.size();
        // The context frees this buffer with FFmpeg's own allocator, so it must come from
        // av_mallocz. The zeroed padding is for bit readers that read past the end; extradata_size
        // leaves it out.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) {
            m_ctx.reset();
            return AVERROR(ENOMEM);
        }
        std::memcpy(ctx->extradata, change.ExtraData.data(), size);
        ctx->extradata_size = static_cast<int>(size);
    }
    int ret = codec ? avcodec_open2(ctx.get(), codec, nullptr) : AVERROR_DECODER_NOT_FOUND;
    // The old context goes in every case: a failed re-open leaves the decoder
    // without one until a later record re-opens it.
    m_ctx.reset();
    if (ret < 0)
        return ret;
    m_ctx = std::move(ctx);
    // The frame is missing when no earlier Open got far enough to make one; a format record alone
    // can thus bring the decoder up.
    if (!m_frame)
        m_frame = media::MakeFrame();
    return m_frame ? 0 : AVERROR(ENOMEM);
}

#pragma once
#include <vector>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/FrameSinkBase.h"
#include "media/graph/PacketSinkBase.h"

// Decodes the packets of one stream with libavcodec and hands every decoded
// frame to its frame sinks in order. Tuned for latency: low-delay flag, one
// frame taken out per packet, no draining. All calls come from the receive
// thread of the stream it is attached to, so it takes no lock.
class PacketSinkDeCoder : public PacketSinkBase {
public:
    PacketSinkDeCoder() = default;
    ~PacketSinkDeCoder() override = default;
    PacketSinkDeCoder(const PacketSinkDeCoder&) = delete;
    PacketSinkDeCoder& operator=(const PacketSinkDeCoder&) = delete;

    // UI thread, while no stream runs. No duplicate check.
    void AddSink(FrameSinkBase* sink);

    bool Open(AVCodecParameters* params) override;
    void Close() override;
    bool PushPacket(AVPacket* packet, AudioParamChange* change) override;

    // The open decoder context, null while there is none.
    AVCodecContext* Context() const { return m_ctx.get(); }

private:
    // Replaces the context with one opened for the record's format; an AVERROR
    // code when that fails (the decoder then has no context).
    int ReOpenAudio(const AudioParamChange& change);

    media::AVCodecContextPtr m_ctx;
    std::vector<FrameSinkBase*> m_sinks;
    media::AVFramePtr m_frame;
};

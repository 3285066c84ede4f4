#pragma once
// Owners of FFmpeg objects: each releases its object with FFmpeg's own free
// function when it dies, so no path (early return, exception) leaks one.
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace media {

struct AVFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AVPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AVCodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AVCodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using AVCodecParametersPtr = std::unique_ptr<AVCodecParameters, AVCodecParametersDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// Allocating forms; they return an empty owner when FFmpeg is out of memory.
inline AVFramePtr MakeFrame() { return AVFramePtr(av_frame_alloc()); }
inline AVPacketPtr MakePacket() { return AVPacketPtr(av_packet_alloc()); }
inline AVCodecParametersPtr MakeCodecParameters() { return AVCodecParametersPtr(avcodec_parameters_alloc()); }

}  // namespace media

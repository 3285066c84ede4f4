#pragma once
// What the decode benchmarks share: the phone stream they play and their
// yardstick, a plain libavcodec decoder without any of the program's pipeline.
#include "media/ffmpeg/FFmpegPtr.h"
#include "support/TestMedia.h"

namespace bench {

// A phone's 60 fps stream: 8 Mbit/s H.264, libx264 superfast, a key frame
// every 120 pictures, no B-frames.
inline testmedia::H264Options PhoneStream(int width, int height, int frames) {
    testmedia::H264Options o;
    o.width = width;
    o.height = height;
    o.frames = frames;
    o.fps = 60;
    o.gop = 120;
    o.bitRate = 8000000;
    o.preset = "superfast";
    return o;
}

// The same stream showing a phone's screen (status bar, a playing video,
// a scrolling list), as the mirror and render benchmarks draw it.
inline testmedia::H264Options PhoneScreenStream(int width, int height, int frames) {
    testmedia::H264Options o = PhoneStream(width, height, frames);
    o.content = testmedia::PictureContent::PhoneScreen;
    return o;
}

// The decoder for the test video, opened for low delay.
inline media::AVCodecContextPtr OpenBareDecoder(const testmedia::EncodedVideo& video) {
    auto par = video.MakeParameters();
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), par.get());
    avcodec_open2(ctx.get(), codec, nullptr);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    return ctx;
}

}  // namespace bench

/*
 * Draws synthetic pictures and tones, runs them through libavcodec encoders and hands back the
 * compressed packets as plain byte vectors. Each video picture is painted into one reused YUV420P
 * frame and then stamped with its counter as 16 black or white cells, which ReadFrameCounter
 * samples back from a decoded frame through the same grid. Sound comes from a SampleFn evaluated
 * per channel and sample, and ends up as raw PCM or as frames for the AAC and Opus encoders. Both
 * encode paths send a frame and drain what is ready before sending the next; results passed to
 * Check turn into exceptions when negative.
 */
#include "support/TestMedia.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace testmedia {
namespace {

// Counters 0 to 65535 survive the round trip; higher bits are not drawn, so 65536 reads back as 0.
constexpr int kCounterBits = 16;

void Check(int ret, const char* what) {
    if (ret < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, buf, sizeof buf);
        throw std::runtime_error(std::string(what) + ": " + buf);
    }
}

// Cell size in luma pixels. Drawing and reading must both take it from GridFor, or the cells no
// longer line up.
struct CounterGrid {
    int cellW, cellH;
};

// Hands every packet the encoder has ready to take, then frees it.
template <class Take>
void DrainEncoder(AVCodecContext* ctx, AVPacket* pkt, const char* what, Take&& take) {
    // EAGAIN means the encoder wants another frame and EOF that a flush is finished, so both end
    // the loop normally. The packet's data is released right after take returns, so take has to
    // copy what it keeps.
    for (;;) {
        const int ret = avcodec_receive_packet(ctx, pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        Check(ret, what);
        take(pkt);
        av_packet_unref(pkt);
    }
}

// 160 x 96 gives cells of 10 x 8. A width of 1080 gives 67, which leaves the last 8 columns
// outside the grid.
CounterGrid GridFor(int width, int height) {
    return {width / kCounterBits, std::max(8, height / 12)};
}

// A moving texture over the whole picture (so the encoder has real work).
void DrawTexture(AVFrame* f, int index) {
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y) {
        // Rows are linesize bytes apart, which can be more than the width because of alignment
        // padding.
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<uint8_t>(((x ^ y) >> 1) + x / 3 + index * 5);
    }
    // Chroma planes are half size both ways. U varies along x and V along y, each within 96..159.
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
            for (int x = 0; x < w / 2; ++x)
                row[x] = static_cast<uint8_t>(128 + ((p == 1 ? x : y) + index) % 64 - 32);
        }
    }
}

// Scatters neighbouring seeds while staying repeatable, so the same picture index gives the same
// picture on each run.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Flat luma and chroma over a block in luma coordinates, clipped to the picture.
void FillBlock(AVFrame* f, int x, int y, int w, int h, uint8_t Y, uint8_t U = 128, uint8_t V = 128) {
    // Clipping lets callers place blocks partly outside the picture: x = -4 with w = 10 fills
    // columns 0 to 5.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(f->width, x + w), y1 = std::min(f->height, y + h);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int row = y0; row < y1; ++row)
        std::memset(f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0] + x0, Y, x1 - x0);
    // One chroma row serves two luma rows, so the start rounds down and the end rounds up. Luma
    // rows 3 to 5 colour chroma rows 1 and 2, and a block one row high still gets its colour.
    for (int row = y0 / 2; row < (y1 + 1) / 2; ++row) {
        std::memset(f->data[1] + static_cast<ptrdiff_t>(row) * f->linesize[1] + x0 / 2, U, (x1 - x0 + 1) / 2);
        std::memset(f->data[2] + static_cast<ptrdiff_t>(row) * f->linesize[2] + x0 / 2, V, (x1 - x0 + 1) / 2);
    }
}

// A made-up letter: strokes on a 3 x 5 grid chosen by code, in a cell of
// cw x ch pixels with its top-left corner at x, y.
void DrawGlyph(AVFrame* f, int x, int y, int cw, int ch, uint32_t code, uint8_t Y) {
    // Strokes are a quarter of the cell wide and a sixth high, so three columns and five rows
    // leave a gap before the next letter. A 24 x 36 cell holds an 18 x 30 letter.
    const int sw = std::max(1, cw / 4), sh = std::max(1, ch / 6);
    for (int bit = 0; bit < 15; ++bit)
        if ((code >> bit) & 1)
            FillBlock(f, x + (bit % 3) * sw, y + (bit / 3) * sh, sw, sh, Y);
}

// A line of made-up words; seed picks the letters and the length.
void DrawTextLine(AVFrame* f, int x, int y, int cw, int ch, uint32_t seed, int maxChars, uint8_t Y) {
    // The length runs from half of maxChars upwards: maxChars = 5 gives 2 to 4 characters, spaces
    // included.
    const int chars = maxChars / 2 + static_cast<int>(Hash(seed) % static_cast<uint32_t>(maxChars / 2 + 1));
    for (int c = 0; c < chars; ++c) {
        const uint32_t code = Hash(seed * 131 + static_cast<uint32_t>(c));
        if (code % 6 == 0)
            continue;  // a space between words
        // The mask sets bits 1, 4, 7, 10 and 13, the middle cell of each of DrawGlyph's five rows,
        // so no letter comes out blank.
        DrawGlyph(f, x + c * cw, y, cw, ch, code | 0x2492, Y);  // always a stem on the left
    }
}

// A phone's screen at picture index: status bar, a video in the upper part,
// a list scrolling 6 pixels a picture below it, a navigation bar. Sizes
// follow the width, so every picture size shows the same screen.
void DrawPhoneScreen(AVFrame* f, int index) {
    const int w = f->width, h = f->height;
    // At 1080 wide the status bar is 84 high, the video ends at 691 and list rows are 180 high.
    const int unit = std::max(1, w / 90);  // 12 pixels on a 1080-wide screen
    const int statusH = 7 * unit, navH = 10 * unit;
    const int videoTop = statusH, videoH = w * 9 / 16;
    const int listTop = videoTop + videoH, rowH = 15 * unit;
    const int cw = 2 * unit, ch = 3 * unit;

    // The list: white rows with an avatar, a name and a line of grey text.
    FillBlock(f, 0, 0, w, h, 235);
    // Starts at the first row not yet scrolled away. At index 31 scroll is 186, so r starts at 1
    // with its top at 685; the part above 691 is hidden by the video, which must therefore be
    // painted after the list.
    const int scroll = index * 6;
    for (int r = scroll / rowH; listTop + r * rowH - scroll < h; ++r) {
        const int top = listTop + r * rowH - scroll;
        // Seeded by row number, not position, so a row keeps its avatar colour and text while it
        // scrolls.
        const uint32_t seed = Hash(static_cast<uint32_t>(r) + 7);
        FillBlock(f, 2 * unit, top + 2 * unit, 11 * unit, 11 * unit, 150, static_cast<uint8_t>(64 + seed % 128),
                  static_cast<uint8_t>(64 + (seed >> 8) % 128));
        DrawTextLine(f, 15 * unit, top + 3 * unit, cw, ch, seed, (w - 17 * unit) / cw, 40);
        DrawTextLine(f, 15 * unit, top + 8 * unit, cw, ch, seed ^ 0x5555U, (w - 17 * unit) / cw, 120);
        FillBlock(f, 15 * unit, top + rowH - 1, w - 15 * unit, 1, 215);
    }

    // The video: smooth moving light and colour with a bright ball crossing it.
    static const std::array<int, 1024> sine = [] {
        // One period in 1024 steps, scaled to -48..48. Masking an index with 1023 wraps it,
        // negative phases included: -5 becomes 1019.
        std::array<int, 1024> t{};
        for (int i = 0; i < 1024; ++i)
            t[i] = static_cast<int>(std::lround(std::sin(i * 2 * M_PI / 1024) * 48));
        return t;
    }();
    // The ball moves 9 pixels a picture, jumps back to the left edge at the width, and bobs up to
    // 48 pixels around the video's middle.
    const int ballX = (index * 9) % std::max(1, w), ballY = videoTop + videoH / 2 + sine[(index * 12) & 1023];
    const int ballR = 6 * unit;
    for (int y = videoTop; y < videoTop + videoH && y < h; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        const int vy = sine[(y * 3 - index * 5) & 1023];
        for (int x = 0; x < w; ++x) {
            // The two waves give 14..206, so the ball at 225 stays the brightest part; the clamp
            // keeps luma within 16..235.
            int v = 110 + vy + sine[(x * 2 + index * 7) & 1023];
            const int dx = x - ballX, dy = y - ballY;
            if (dx * dx + dy * dy < ballR * ballR)
                v = 225;
            row[x] = static_cast<uint8_t>(std::clamp(v, 16, 235));
        }
    }
    for (int y = videoTop / 2; y < (videoTop + videoH) / 2 && y < h / 2; ++y) {
        uint8_t* u = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
        uint8_t* v = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
        for (int x = 0; x < w / 2; ++x) {
            u[x] = static_cast<uint8_t>(128 + sine[(x + index * 3) & 1023] / 2);
            v[x] = static_cast<uint8_t>(128 + sine[(y * 2 + index * 2) & 1023] / 2);
        }
    }

    // Status bar with the time and a few icons; navigation bar with three.
    FillBlock(f, 0, 0, w, statusH, 30);
    // The fixed seed keeps this text the same in every picture.
    DrawTextLine(f, 3 * unit, 2 * unit, cw, ch, 1234, 5, 225);
    for (int i = 0; i < 3; ++i)
        FillBlock(f, w - (6 + 5 * i) * unit, 2 * unit, 3 * unit, 3 * unit, 225);
    // Painted after the list so that it covers the rows running down to the bottom edge.
    FillBlock(f, 0, h - navH, w, navH, 245);
    for (int i = 0; i < 3; ++i)
        FillBlock(f, w * (2 * i + 1) / 6 - 2 * unit, h - navH + 3 * unit, 4 * unit, 4 * unit, 90);
}

// The picture's content with the counter as a row of black/white cells
// across the top.
void DrawPicture(AVFrame* f, int index, int counter, PictureContent content) {
    const int w = f->width, h = f->height;
    if (content == PictureContent::PhoneScreen)
        DrawPhoneScreen(f, index);
    else
        DrawTexture(f, index);
    // The counter goes on after the content so nothing can paint over it. The cell rows are not
    // clipped, so a picture must be at least 8 high.
    const CounterGrid g = GridFor(w, h);
    for (int bit = 0; bit < kCounterBits; ++bit) {
        // Bit 0 is the leftmost cell: counter 5 gives white, black, white, then thirteen black
        // cells. The two levels lie far enough apart to stay clear of ReadFrameCounter's reject
        // band after lossy coding.
        const uint8_t level = (counter >> bit) & 1 ? 235 : 16;
        for (int y = 0; y < g.cellH; ++y)
            std::memset(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0] + bit * g.cellW, level, g.cellW);
    }
}

// Releases any earlier layout first, then takes FFmpeg's default for the count, such as stereo for
// 2.
void SetLayout(AVChannelLayout* layout, int channels) {
    av_channel_layout_uninit(layout);
    av_channel_layout_default(layout, channels);
}

}  // namespace

media::AVCodecParametersPtr EncodedVideo::MakeParameters() const {
    media::AVCodecParametersPtr par = media::MakeCodecParameters();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = width;
    par->height = height;
    return par;
}

EncodedVideo MakeH264(const H264Options& o) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        throw std::runtime_error("libx264 encoder missing");
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = o.width;
    ctx->height = o.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per picture, so the picture index serves directly as pts.
    ctx->time_base = AVRational{1, o.fps};
    ctx->framerate = AVRational{o.fps, 1};
    ctx->gop_size = o.gop;
    // Without reordering, packets come out in input order and accessUnits[i] belongs to picture i.
    ctx->max_b_frames = 0;
    if (o.bitRate > 0) {
        // The rate buffer holds half a second: 4,000,000 bits per second gives 2,000,000 bits.
        ctx->bit_rate = o.bitRate;
        ctx->rc_max_rate = o.bitRate;
        ctx->rc_buffer_size = static_cast<int>(o.bitRate / 2);
    }
    av_opt_set(ctx->priv_data, "preset", o.preset.c_str(), 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // One slice per picture, as a phone's encoder sends; frame threads only
    // delay the output, which the flush below collects.
    av_opt_set(ctx->priv_data, "x264-params", "sliced-threads=0:bframes=0", 0);
    // Options have to be set before this call. No global header flag is set, unlike in
    // EncodeAudio, so SPS and PPS travel inside the stream.
    Check(avcodec_open2(ctx.get(), codec, nullptr), "open libx264");

    EncodedVideo out;
    out.width = o.width;
    out.height = o.height;
    out.fps = o.fps;
    media::AVFramePtr frame = media::MakeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = o.width;
    frame->height = o.height;
    Check(av_frame_get_buffer(frame.get(), 0), "picture buffer");
    media::AVPacketPtr pkt = media::MakePacket();

    auto drain = [&] {
        DrainEncoder(ctx.get(), pkt.get(), "encode", [&](const AVPacket* p) {
            // Copied, because DrainEncoder releases the packet afterwards.
            out.accessUnits.emplace_back(p->data, p->data + p->size);
            out.keyFrames.push_back((p->flags & AV_PKT_FLAG_KEY) != 0);
        });
    };
    for (int i = 0; i < o.frames; ++i) {
        // The encoder may still hold a reference to the previous picture; drawing into a shared
        // buffer would change a picture it has yet to encode.
        Check(av_frame_make_writable(frame.get()), "writable picture");
        DrawPicture(frame.get(), i, o.firstCounter + i, o.content);
        frame->pts = i;
        Check(avcodec_send_frame(ctx.get(), frame.get()), "send picture");
        drain();
    }
    // A null frame ends the input and makes the encoder release delayed pictures.
    Check(avcodec_send_frame(ctx.get(), nullptr), "flush");
    drain();
    // A missing or extra unit would break the match between index and counter.
    if (static_cast<int>(out.accessUnits.size()) != o.frames)
        throw std::runtime_error("encoder gave a different number of access units");
    return out;
}

int ReadFrameCounter(const AVFrame* f) {
    // A picture narrower than 16 pixels would give cells of zero width.
    if (!f || !f->data[0] || f->width < kCounterBits)
        return -1;
    const CounterGrid g = GridFor(f->width, f->height);
    int counter = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        // Samples one luma pixel at the cell's centre, away from edges blurred by compression. For
        // 160 x 96, bit 2 is read at x = 25, y = 4. The frame must have the size it was drawn at,
        // since the grid follows from it.
        const uint8_t v = f->data[0][static_cast<ptrdiff_t>(g.cellH / 2) * f->linesize[0] + bit * g.cellW + g.cellW / 2];
        if (v > 100 && v < 160)
            return -1;  // neither black nor white: not one of our pictures
        if (v >= 160)
            counter |= 1 << bit;
    }
    return counter;
}

media::AVPacketPtr MakePacket(const std::vector<uint8_t>& bytes, int64_t pts) {
    media::AVPacketPtr pkt = media::MakePacket();
    Check(av_new_packet(pkt.get(), static_cast<int>(bytes.size())), "packet");
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!bytes.empty())
        std::memcpy(pkt->data, bytes.data(), bytes.size());
    pkt->pts = pkt->dts = pts;
    return pkt;
}

SampleFn Sine(double hz, int sampleRate, double level) {
    // Captures by value, so the function can outlive this call. 1000 Hz at 48000 repeats every 48
    // samples and peaks at sample 12.
    return [=](int, int i) { return level * std::sin(2.0 * M_PI * hz * i / sampleRate); };
}

std::vector<uint8_t> MakePcmS16(int sampleRate, int channels, int samples, const SampleFn& fn) {
    (void)sampleRate;
    std::vector<uint8_t> out(static_cast<size_t>(samples) * channels * 2);
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Clamping before scaling keeps loud input from wrapping; the result lies in
            // -32767..32767.
            const int v = static_cast<int>(std::lround(std::clamp(fn(c, i), -1.0, 1.0) * 32767));
            // Stereo sample 3 of channel 1 starts at byte (3 * 2 + 1) * 2 = 14.
            const size_t at = (static_cast<size_t>(i) * channels + c) * 2;
            out[at] = static_cast<uint8_t>(v & 0xff);
            out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
        }
    }
    return out;
}

media::AVCodecContextPtr MakeAudioContext(int sampleRate, int channels) {
    // No codec is attached and the context is not opened; it only carries the fields set here.
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(nullptr));
    ctx->sample_rate = sampleRate;
    av_channel_layout_uninit(&ctx->ch_layout);
    av_channel_layout_default(&ctx->ch_layout, channels);
    return ctx;
}

media::AVFramePtr MakeAudioFrame(AVSampleFormat format, int sampleRate, int channels, int samples,
                                 const SampleFn& fn, int64_t firstSample) {
    media::AVFramePtr f = media::MakeFrame();
    f->format = format;
    f->sample_rate = sampleRate;
    f->nb_samples = samples;
    SetLayout(&f->ch_layout, channels);
    // Format, sample count and layout must be set first, because the buffer size is worked out
    // from them.
    Check(av_frame_get_buffer(f.get(), 0), "audio buffer");
    const bool planar = av_sample_fmt_is_planar(format);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < samples; ++i) {
            // Counting on from firstSample lets consecutive frames join without a jump in the
            // tone.
            const double s = std::clamp(fn(c, static_cast<int>(firstSample + i)), -1.0, 1.0);
            // Planar formats keep one plane per channel, packed ones interleave in plane 0. Stereo
            // sample 3 of channel 1 is plane 1, index 3, or plane 0, index 7.
            const int plane = planar ? c : 0;
            const int idx = planar ? i : i * channels + c;
            // extended_data also reaches planes beyond the fixed-size data array when there are
            // many channels.
            uint8_t* base = f->extended_data[plane];
            switch (format) {
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                reinterpret_cast<int16_t*>(base)[idx] = static_cast<int16_t>(std::lround(s * 32767));
                break;
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP:
                reinterpret_cast<float*>(base)[idx] = static_cast<float>(s);
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                reinterpret_cast<int32_t*>(base)[idx] = static_cast<int32_t>(std::lround(s * 2147483647.0));
                break;
            default:
                throw std::runtime_error("sample format not made by the test factory");
            }
        }
    }
    f->pts = firstSample;
    return f;
}

media::AVCodecParametersPtr EncodedAudio::MakeParameters() const {
    media::AVCodecParametersPtr par = media::MakeCodecParameters();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = codecId;
    par->sample_rate = sampleRate;
    SetLayout(&par->ch_layout, channels);
    if (!extraData.empty()) {
        // Allocated with FFmpeg's allocator because the parameters own it and free it. The zeroed
        // padding is required, as bitstream readers may read past the end.
        par->extradata = static_cast<uint8_t*>(av_mallocz(extraData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(par->extradata, extraData.data(), extraData.size());
        par->extradata_size = static_cast<int>(extraData.size());
    }
    return par;
}

namespace {

EncodedAudio EncodeAudio(const char* encoderName, int sampleRate, int channels, int packets, const SampleFn& fn) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec)
        throw std::runtime_error(std::string(encoderName) + " encoder missing");
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = sampleRate;
    SetLayout(&ctx->ch_layout, channels);
    // Takes the first format the encoder lists, which MakeAudioFrame must be able to fill.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    ctx->time_base = AVRational{1, sampleRate};
    ctx->bit_rate = 64000 * channels;
    // Puts the decoder configuration into extradata, which is copied out after opening.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(ctx.get(), codec, nullptr), encoderName);

    EncodedAudio out;
    out.codecId = codec->id;
    out.sampleRate = sampleRate;
    out.channels = channels;
    // Known only once the encoder is open; each frame sent below has exactly this many samples.
    out.frameSize = ctx->frame_size;
    out.extraData.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    media::AVPacketPtr pkt = media::MakePacket();
    auto drain = [&] {
        DrainEncoder(ctx.get(), pkt.get(), "encode sound",
                     [&](const AVPacket* p) { out.packets.emplace_back(p->data, p->data + p->size); });
    };
    // Encoders hold a few frames back; feed until enough packets came out.
    int64_t at = 0;
    // The limit of packets + 64 frames ends the loop even if the encoder never delivers enough.
    for (int i = 0; static_cast<int>(out.packets.size()) < packets && i < packets + 64; ++i) {
        media::AVFramePtr f =
            MakeAudioFrame(ctx->sample_fmt, sampleRate, channels, ctx->frame_size, fn, at);
        f->pts = at;
        at += ctx->frame_size;
        Check(avcodec_send_frame(ctx.get(), f.get()), "send sound");
        drain();
    }
    if (static_cast<int>(out.packets.size()) < packets) {
        Check(avcodec_send_frame(ctx.get(), nullptr), "flush sound");
        drain();
    }
    if (static_cast<int>(out.packets.size()) < packets)
        throw std::runtime_error("sound encoder gave too few packets");
    // One send can yield several packets, so extras are dropped from the end.
    out.packets.resize(packets);
    return out;
}

}  // namespace

EncodedAudio MakeAac(int sampleRate, int channels, int packets, const SampleFn& fn) {
    return EncodeAudio("aac", sampleRate, channels, packets, fn);
}

EncodedAudio MakeOpus(int channels, int packets, const SampleFn& fn) {
    // The rate is fixed here, so a tone in fn must be built for 48000 to have the right pitch.
    return EncodeAudio("libopus", 48000, channels, packets, fn);
}

}  // namespace testmedia

#pragma once
// Media made with the project's own libavcodec for tests and benchmarks:
// H.264 Annex-B access units with a frame counter drawn into every picture,
// signed 16-bit PCM, and AAC / Opus packets with their decoder configuration.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/ffmpeg/FFmpegPtr.h"

namespace testmedia {

// What the pictures show (always with the counter across the top).
enum class PictureContent {
    // A moving texture over the whole picture: far harder to compress than a
    // phone's screen (a stress case for encoders).
    Texture,
    // A phone's screen: status bar, a video playing in the upper part, a list
    // of rows with avatars and text scrolling below it, a navigation bar.
    PhoneScreen,
};

struct H264Options {
    int width = 160;
    int height = 96;
    int frames = 10;
    int fps = 60;
    int gop = 60;           // frames between key frames
    int64_t bitRate = 0;    // 0: constant quality
    int firstCounter = 0;   // counter drawn into the first picture
    std::string preset = "ultrafast";
    PictureContent content = PictureContent::Texture;
};

struct EncodedVideo {
    int width = 0;
    int height = 0;
    int fps = 0;
    // One access unit per picture, in order; the first carries SPS and PPS.
    std::vector<std::vector<uint8_t>> accessUnits;
    std::vector<bool> keyFrames;
    // Parameters as a phone's stream announces them: codec, size, no extra data.
    media::AVCodecParametersPtr MakeParameters() const;
};

// libx264, no B-frames, so every access unit decodes to exactly one picture.
EncodedVideo MakeH264(const H264Options& options);

// The counter drawn into a decoded 8-bit YUV picture; -1 when unreadable.
int ReadFrameCounter(const AVFrame* frame);

// A packet holding a copy of bytes.
media::AVPacketPtr MakePacket(const std::vector<uint8_t>& bytes, int64_t pts = 0);

// A test tone: sample i of channel ch, in -1..1.
using SampleFn = std::function<double(int ch, int i)>;
// A sine of hz Hertz at level (0..1) on every channel.
SampleFn Sine(double hz, int sampleRate, double level = 0.5);

// Interleaved signed 16-bit little-endian PCM, as a phone sends raw sound.
std::vector<uint8_t> MakePcmS16(int sampleRate, int channels, int samples, const SampleFn& fn);
// A decoder context as an audio sink is opened with: the rate and channels only.
media::AVCodecContextPtr MakeAudioContext(int sampleRate, int channels);
// A decoded-style audio frame in any sample format (packed or planar).
media::AVFramePtr MakeAudioFrame(AVSampleFormat format, int sampleRate, int channels, int samples,
                                 const SampleFn& fn, int64_t firstSample = 0);

struct EncodedAudio {
    AVCodecID codecId = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
    int frameSize = 0;  // samples per packet
    std::vector<uint8_t> extraData;
    std::vector<std::vector<uint8_t>> packets;
    media::AVCodecParametersPtr MakeParameters() const;
};

// Raw AAC (no ADTS) with its AudioSpecificConfig as extra data.
EncodedAudio MakeAac(int sampleRate, int channels, int packets, const SampleFn& fn);
// Opus packets (libopus) with the OpusHead as extra data; 48 kHz only.
EncodedAudio MakeOpus(int channels, int packets, const SampleFn& fn);

}  // namespace testmedia

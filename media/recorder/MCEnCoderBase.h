#pragma once
#include <cstdint>
#include <vector>

#include "media/recorder/MCErrorInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

// One FFmpeg encoder: chooses it, adapts the settings to what it supports,
// opens it, then takes frames and gives packets. Set up on the UI thread,
// then used by exactly one encode thread; no lock. Every operation returns 0
// or a negative FFmpeg code; codes other than AVERROR(EAGAIN) and AVERROR_EOF
// are also written to the error record.
class MCEnCoderBase {
public:
    static constexpr int kSubtitleBufferSize = 1048576;

    MCEnCoderBase();
    virtual ~MCEnCoderBase();
    MCEnCoderBase(const MCEnCoderBase&) = delete;
    MCEnCoderBase& operator=(const MCEnCoderBase&) = delete;

    // options may be null; the encoder keeps a copy of them for a re-open.
    // source (may be null) lends its chroma location and subtitle header.
    virtual int InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                            AVCodecContext* source);
    // A null frame (and no subtitle) flushes. The frame comes back empty.
    virtual int SendFrame(AVFrame* frame, AVSubtitle* subtitle);
    virtual int EnCodeFrame(AVPacket* packet);
    virtual int ReOpenEnCoder();

    AVCodecContext* Context() const { return m_ctx; }
    const MCErrorInfo& GetError() const { return m_error; }

    // The settings every open starts from, applied to ctx (codec, size or
    // sample format, time base already set) and to the options.
    static void ApplyCodecDefaults(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options);

    // Ascending sample rates / channel counts an encoder accepts, by name.
    static std::vector<int> SampleRatesFor(const AVCodec* codec);
    static std::vector<int> ChannelCountsFor(const AVCodec* codec);

protected:
    // The caller's options, or an empty set of this call's own when it gave
    // none (freed at the end of the call).
    class OptionsOrOwn {
    public:
        explicit OptionsOrOwn(AVDictionary** options) : m_options(options ? options : &m_own) {}
        ~OptionsOrOwn() { av_dict_free(&m_own); }
        OptionsOrOwn(const OptionsOrOwn&) = delete;
        OptionsOrOwn& operator=(const OptionsOrOwn&) = delete;
        AVDictionary** get() const { return m_options; }

    private:
        AVDictionary* m_own = nullptr;
        AVDictionary** m_options;
    };

    static void ApplyVideoDefaults(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options);
    static void ApplyAudioDefaults(AVCodecContext* ctx, const AVCodec* codec);
    // A context for codec from params with the time base and frame rate, and
    // what source lends (see InitEnCoder). 0 or an FFmpeg error; *out is
    // null on failure.
    static int NewContext(const AVCodec* codec, const AVCodecParameters* params, int timeBaseNum, int timeBaseDen,
                          const AVCodecContext* source, AVCodecContext** out);
    // Takes an opened context as the encoder's.
    void Adopt(AVCodecContext* opened) {
        m_ctx = opened;
        m_lastPts = AV_NOPTS_VALUE;
    }
    void SaveOptions(AVDictionary* options);
    void FreeContext();
    int Fail(int code, const char* operation) { return m_error.KeepFailure(code, operation); }

    AVCodecContext* m_ctx = nullptr;
    MCErrorInfo m_error;
    int64_t m_lastPts = AV_NOPTS_VALUE;
    int m_subtitlePackets = 0;
    int m_packetsPerSubtitle = 1;
    AVSubtitle m_subtitle{};
    int m_subtitleBufSize = 0;
    uint8_t* m_subtitleBuf = nullptr;
    AVDictionary* m_savedOptions = nullptr;

private:
    int EnCodeSubtitle(AVPacket* packet);
};

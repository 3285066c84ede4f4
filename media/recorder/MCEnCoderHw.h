#pragma once
#include <optional>
#include <string>
#include <vector>

#include "media/recorder/MCEnCoderBase.h"
#include "platform/AmfRuntime.h"

// An encoder that tries the graphics driver's encoders first (NVENC, AMF,
// Quick Sync) and falls back to the software path by itself. Failed hardware
// attempts leave the error record alone.
class MCEnCoderHw : public MCEnCoderBase {
public:
    MCEnCoderHw() = default;
    ~MCEnCoderHw() override = default;

    int InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                    AVCodecContext* source) override;

    // The hardware encoder names for a codec, in the order tried.
    static std::vector<std::string> HwEnCoderNames(AVCodecID codec, bool amfQualifies);
    // Whether an AMF runtime of this version can drive the AMF encoders: each
    // part tested on its own (major >= 1, minor >= 4, build >= 4).
    static bool AmfQualifies(const std::optional<platform::AmfRuntimeVersion>& version);
    // The codec defaults plus the translation of x264-style options for the
    // named hardware encoder.
    static void ApplyHwDefaults(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options);
    // Which encoder opened: a hardware name, or the software encoder's name.
    std::string EnCoderName() const { return m_ctx && m_ctx->codec ? m_ctx->codec->name : ""; }
};

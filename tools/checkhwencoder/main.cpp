// CheckHwEncoderEnv CONFIG_INI [--try=NAME,NAME,...]
//
// Finds out whether the recorder's hardware video encoders work on this PC:
// each encoder the recorder would try for H.264 is opened and made to encode
// one small frame. Writes [APP] HwEncoderFlag=1 into CONFIG_INI when one of
// them works, else 0, and exits with 0. A broken driver may crash or hang
// inside an encoder: that is why this runs as a program of its own, which the
// settings store waits for only so long.
//
// --try replaces the list of encoder names (for diagnosing a driver).
// Exit codes: 0 the flag was written, 2 wrong arguments, 3 the file could not
// be written.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "foundation/config/CFileIni.h"
#include "media/recorder/MCEnCoderHw.h"
#include "platform/AmfRuntime.h"
#include "platform/CodePage.h"

namespace {

AVPixelFormat PickPixelFormat(const AVCodec* codec) {
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_YUV420P || *f == AV_PIX_FMT_NV12) return *f;
    return codec->pix_fmts[0];
}

// Opens the encoder and gets one packet out of it for a grey frame.
bool EncoderWorks(const std::string& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool works = false;
    if (ctx && frame && packet) {
        ctx->width = 640;
        ctx->height = 360;
        ctx->pix_fmt = PickPixelFormat(codec);
        ctx->time_base = AVRational{1, 30};
        ctx->framerate = AVRational{30, 1};
        ctx->gop_size = 30;
        ctx->max_b_frames = 0;
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            // A hardware frame format cannot be filled here; an encoder that
            // asks for one is taken as working once it has opened.
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ctx->pix_fmt);
            if (desc && (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) {
                works = true;
            } else {
                for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane)
                    std::memset(frame->buf[plane]->data, 128, frame->buf[plane]->size);
                frame->pts = 0;
                if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0) {
                    while (avcodec_receive_packet(ctx, packet) == 0) {
                        works = works || packet->size > 0;
                        av_packet_unref(packet);
                    }
                }
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return works;
}

std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: CheckHwEncoderEnv CONFIG_INI [--try=NAME,...]\n");
        return 2;
    }
    std::vector<std::string> names =
        MCEnCoderHw::HwEnCoderNames(AV_CODEC_ID_H264, MCEnCoderHw::AmfQualifies(platform::FindAmfRuntime()));
    if (argc == 3) {
        const char kTry[] = "--try=";
        if (std::strncmp(argv[2], kTry, sizeof(kTry) - 1) != 0) {
            std::fprintf(stderr, "unknown option: %s\n", argv[2]);
            return 2;
        }
        names = SplitNames(argv[2] + sizeof(kTry) - 1);
    }

    av_log_set_level(AV_LOG_QUIET);
    bool found = false;
    for (const std::string& name : names) {
        if (EncoderWorks(name)) {
            std::printf("%s works\n", name.c_str());
            found = true;
            break;
        }
        std::printf("%s unavailable\n", name.c_str());
    }

    CFileIni ini;
    const std::wstring path = CodePage::Utf8ToWide(argv[1]);
    ini.SetFile(path.c_str());
    ini.SetSection(L"APP");
    if (!ini.WriteInt(L"HwEncoderFlag", found ? 1 : 0)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 3;
    }
    return 0;
}

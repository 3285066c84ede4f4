/*
 * Runs frames through a libavfilter graph that is built on demand. SendFilterFrame compares the
 * incoming sizes, format and overlay state with those of the last build and calls BuildGraph when
 * one differs; BuildGraph has GraphText describe the chain and connects it to the sources and the
 * sink. GetFilterFrame then reads the results from the sink. Init must come first, as the build
 * uses the encoder size and format it stores. A non-null m_graph means a fully configured graph.
 */
#include "media/recorder/VideoFilter.h"

#include "foundation/text/StringFormat.h"
#include "media/recorder/AvFilterLibrary.h"

extern "C" {
#include <libavutil/opt.h>
}

VideoFilter::~VideoFilter() { FreeGraph(); }

// The graph owns its filter contexts, so freeing it would leave the three pointers dangling if
// they were not nulled.
void VideoFilter::FreeGraph() {
    if (m_graph)
        AvFilter()->avfilter_graph_free(&m_graph);
    m_videoSrc = m_paintSrc = m_sink = nullptr;
}

void VideoFilter::Init(const AVCodecContext* encoder) {
    m_encoderW = encoder->width;
    m_encoderH = encoder->height;
    m_encoderFmt = encoder->pix_fmt;
}

std::string VideoFilter::GraphText(int pw, int ph, int ow, int oh, int ew, int eh, bool withOverlay) {
    // What follows the picture (with the overlay laid over it): the turn and the scale.
    std::string tail;
    // A 720x1280 picture for a 1280x720 encoder turns counterclockwise, 1280x720 for 720x1280
    // clockwise. 1920x1080 for 1280x720 differs in width but not in orientation, so it is only
    // scaled.
    if (pw != ew) {
        if (eh < ew && ph > pw)
            tail += "transpose=cclock,";
        else if (eh > ew && pw > ph)
            tail += "transpose=clock,";
    }
    tail += FormatA("scale=%d:%d[buffersinkh]", ew, eh);
    const char* src = "buffervideo";
    if (!withOverlay)
        return FormatA("[%s]", src) + tail;
    std::string text;
    // The product is negative only when one is wide and the other tall: picture 1280x720 and
    // overlay 1080x1920 give 560 * -840, so the overlay is turned first and then scaled to the
    // picture. A square one gives 0 and is just scaled.
    if (static_cast<int64_t>(pw - ph) * (ow - oh) >= 0)
        text = FormatA("[bufferpaint]scale=w=%d:h=%d[rescale];[%s][rescale]overlay=0:0", pw, ph, src);
    else if (ph < pw)
        text = FormatA("[bufferpaint]transpose=cclock,scale=%d:%d[rescale];[%s][rescale]overlay=0:0", pw, ph, src);
    else
        text = FormatA("[bufferpaint]transpose=clock,scale=%d:%d[rescale];[%s][rescale]overlay=0:0", pw, ph, src);
    return text + "," + tail;
}

int VideoFilter::BuildGraph() {
    static const char* const kOp = "VideoFilter::SendFilterFrame";
    FreeGraph();
    const AvFilterApi* api = AvFilter();
    if (!api)
        return Fail(AVERROR(ENOSYS), kOp);
    AVFilterGraph* graph = api->avfilter_graph_alloc();
    AVFilterInOut* inputs = api->avfilter_inout_alloc();
    AVFilterInOut* outputs = api->avfilter_inout_alloc();
    AVFilterInOut* paintOut = api->avfilter_inout_alloc();
    AVFilterContext* videoSrc = nullptr;
    AVFilterContext* paintSrc = nullptr;
    AVFilterContext* sink = nullptr;
    int ret = 0;
    if (!graph || !inputs || !outputs || !paintOut) {
        ret = AVERROR(ENOMEM);
    } else {
        const std::string videoArgs = FormatA("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                              m_pictureW, m_pictureH, m_pictureFmt, 1, kTimeBaseDen, 0, 1);
        const std::string paintArgs = FormatA("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                              m_overlayW, m_overlayH, static_cast<int>(AV_PIX_FMT_BGRA), 1,
                                              kTimeBaseDen, 0, 1);
        ret = api->avfilter_graph_create_filter(&videoSrc, api->avfilter_get_by_name("buffer"), "buffervideo",
                                           videoArgs.c_str(), nullptr, graph);
        if (ret >= 0 && m_withOverlay)
            ret = api->avfilter_graph_create_filter(&paintSrc, api->avfilter_get_by_name("buffer"), "bufferpaint",
                                               paintArgs.c_str(), nullptr, graph);
        if (ret >= 0)
            ret = api->avfilter_graph_create_filter(&sink, api->avfilter_get_by_name("buffersink"), "buffersinkh", nullptr,
                                               nullptr, graph);
        if (ret >= 0) {
            // With the sink limited to the encoder's format, the graph has to convert to it. The
            // option must be set before the graph is configured.
            const AVPixelFormat fmts[] = {static_cast<AVPixelFormat>(m_encoderFmt), AV_PIX_FMT_NONE};
            ret = av_opt_set_int_list(sink, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
        }
        if (ret >= 0) {
            const std::string text =
                GraphText(m_pictureW, m_pictureH, m_overlayW, m_overlayH, m_encoderW, m_encoderH, m_withOverlay);
            // The lists are named from outside the text: outputs holds the sources that feed its
            // open input labels, inputs the sink that takes its open output label.
            SetInOut(inputs, "buffersinkh", sink, nullptr);
            if (m_withOverlay) {
                SetInOut(outputs, "buffervideo", videoSrc, paintOut);
                SetInOut(paintOut, "bufferpaint", paintSrc, nullptr);
                paintOut = nullptr;  // now part of the outputs list
            } else {
                SetInOut(outputs, "buffervideo", videoSrc, nullptr);
            }
            ret = api->avfilter_graph_parse_ptr(graph, text.c_str(), &inputs, &outputs, nullptr);
        }
        if (ret >= 0)
            ret = api->avfilter_graph_config(graph, nullptr);
    }
    // Frees what parsing left in the lists, or all entries when a step before it failed. A null
    // list is accepted.
    api->avfilter_inout_free(&inputs);
    api->avfilter_inout_free(&outputs);
    api->avfilter_inout_free(&paintOut);
    if (ret < 0) {
        api->avfilter_graph_free(&graph);
        return Fail(ret, kOp);
    }
    // Stored only once configuring has succeeded; a failed build leaves m_graph null.
    m_graph = graph;
    m_videoSrc = videoSrc;
    m_paintSrc = paintSrc;
    m_sink = sink;
    return 0;
}

int VideoFilter::SendFilterFrame(AVFrame* picture, AVFrame* overlay, bool overlayBlank) {
    static const char* const kOp = "VideoFilter::SendFilterFrame";
    // The last test is true when the overlay state has flipped: the graph has an overlay input
    // (true) and the overlay is now blank (true), or both are false.
    if (picture && overlay &&
        (!m_graph || picture->width != m_pictureW || picture->height != m_pictureH ||
         picture->format != m_pictureFmt || overlay->width != m_overlayW || overlay->height != m_overlayH ||
         m_withOverlay == overlayBlank)) {
        m_pictureW = picture->width;
        m_pictureH = picture->height;
        m_pictureFmt = picture->format;
        m_overlayW = overlay->width;
        m_overlayH = overlay->height;
        m_withOverlay = !overlayBlank;
        // The new sizes are already stored if this fails, but m_graph is null then, so the next
        // pair of frames tries again.
        const int ret = BuildGraph();
        if (ret < 0)
            return ret;
    }
    if (!m_graph)
        return AVERROR(EAGAIN);
    int ret = AvFilter()->av_buffersrc_add_frame(m_videoSrc, picture);
    if (ret >= 0 && m_paintSrc)
        ret = AvFilter()->av_buffersrc_add_frame(m_paintSrc, overlay);
    return Fail(ret, kOp);
}

int VideoFilter::GetFilterFrame(AVFrame* out) {
    if (!m_graph)
        return AVERROR(EAGAIN);
    return Fail(AvFilter()->av_buffersink_get_frame_flags(m_sink, out, 0), "VideoFilter::GetFilterFrame");
}

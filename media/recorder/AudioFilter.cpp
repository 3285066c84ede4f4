/*
 * Runs decoded sound through an FFmpeg filter graph and hands it out in encoder-sized frames. Init
 * takes the output side from the opened encoder and must come first; SendFilterFrame builds the
 * graph from the first frame and again whenever the input format or the volume changes.
 * GetFilterFrame moves what the graph gives into a FIFO and cuts frames from it, so the sizes of
 * incoming and outgoing frames are independent. MakeEmptyVoice makes silence that can be sent like
 * any decoded frame.
 */
#include "media/recorder/AudioFilter.h"

#include "foundation/text/StringFormat.h"
#include "media/recorder/AvFilterLibrary.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace {

// The mask of FFmpeg's default layout for a channel count: 2 channels give stereo, 0x3. A count
// without a native default layout gives 0.
uint64_t DefaultLayoutMask(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

}  // namespace

AudioFilter::~AudioFilter() {
    FreeGraph();
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

// A graph exists only if AvFilter() delivered the functions that built it, so the pointer needs no
// check here. Source and sink belong to the graph and die with it; their pointers are cleared so
// that none dangles.
void AudioFilter::FreeGraph() {
    if (m_graph)
        AvFilter()->avfilter_graph_free(&m_graph);
    m_src = m_sink = nullptr;
}

int AudioFilter::FifoSamples() const { return m_fifo ? av_audio_fifo_size(m_fifo) : 0; }

// The input side starts out equal to the encoder's, so that MakeEmptyVoice has a valid format even
// when no decoded sound has come yet. No graph is built here; that waits for the first frame.
int AudioFilter::Init(const AVCodecContext* encoder) {
    m_frameSize = encoder->frame_size > 0 ? encoder->frame_size : kDefaultFrameSize;
    m_outRate = m_inRate = encoder->sample_rate;
    m_outFormat = m_inFormat = encoder->sample_fmt;
    m_outChannels = m_inChannels = encoder->ch_layout.nb_channels;
    m_outLayout = encoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? encoder->ch_layout.u.mask
                                                                        : DefaultLayoutMask(m_outChannels);
    // A new FIFO also drops samples left over from an earlier recording, which may be in another
    // format.
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    m_fifo = av_audio_fifo_alloc(static_cast<AVSampleFormat>(m_outFormat), m_outChannels, m_frameSize);
    if (!m_fifo)
        return Fail(AVERROR(ENOMEM), "AudioFilter::Init");
    return 0;
}

// FFmpeg's volume filter takes a factor, not a percentage: 50 gives "volume=0.500000". The empty
// text at 100 tells BuildGraph to leave the filter out.
std::string AudioFilter::VolumeText(int percent) {
    if (percent == 100)
        return {};
    return FormatA("volume=%lf", percent / 100.0);
}

// Builds the new graph in local variables and stores it in the members only once it is configured.
// After a failure m_graph stays null, so the next SendFilterFrame tries again.
int AudioFilter::BuildGraph() {
    static const char* const kOp = "AudioFilter::SendFilterFrame";
    FreeGraph();
    const AvFilterApi* api = AvFilter();
    if (!api)
        return Fail(AVERROR(ENOSYS), kOp);
    AVFilterInOut* outputs = api->avfilter_inout_alloc();
    AVFilterInOut* inputs = api->avfilter_inout_alloc();
    AVFilterGraph* graph = api->avfilter_graph_alloc();
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    int ret = 0;
    if (!graph || !outputs || !inputs) {
        ret = AVERROR(ENOMEM);
    } else {
        const char* fmtName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(m_inFormat));
        // The time base is one tick per input sample. The layout is the default one for the
        // channel count, which is why SendFilterFrame gives that layout to frames that only name a
        // count.
        const std::string args =
            FormatA("sample_rate=%d:sample_fmt=%s:channels=%d:time_base=%d/%d", m_inRate, fmtName ? fmtName : "",
                    m_inChannels, 1, m_inRate) +
            FormatA(":channel_layout=0x%llx", static_cast<unsigned long long>(DefaultLayoutMask(m_inChannels)));
        ret = api->avfilter_graph_create_filter(&src, api->avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, graph);
        if (ret >= 0)
            ret = api->avfilter_graph_create_filter(&sink, api->avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                               graph);
        if (ret >= 0)
            ret = av_opt_set_int(sink, "all_channel_counts", 0, AV_OPT_SEARCH_CHILDREN);
        if (ret >= 0) {
            // The output layout alone (this FFmpeg names layouts by text).
            AVChannelLayout layout{};
            av_channel_layout_from_mask(&layout, m_outLayout);
            char desc[128] = {};
            av_channel_layout_describe(&layout, desc, sizeof desc);
            av_channel_layout_uninit(&layout);
            ret = av_opt_set(sink, "ch_layouts", desc, AV_OPT_SEARCH_CHILDREN);
        }
        // Format, rate and layout are only restrictions on the sink. avfilter_graph_config inserts
        // the conversion filters needed to meet them, so none is named here.
        if (ret >= 0) {
            const AVSampleFormat fmts[] = {static_cast<AVSampleFormat>(m_outFormat), AV_SAMPLE_FMT_NONE};
            ret = av_opt_set_int_list(sink, "sample_fmts", fmts, -1, AV_OPT_SEARCH_CHILDREN);
        }
        if (ret >= 0) {
            const int rates[] = {m_outRate, -1};
            ret = av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
        }
        if (ret >= 0) {
            const std::string volume = VolumeText(m_appliedVolume);
            if (volume.empty()) {
                ret = api->avfilter_link(src, 0, sink, 0);
            } else {
                // The two lists are seen from the parsed text: outputs holds the source's open
                // end, which feeds the text's input, and inputs holds the sink's, which takes its
                // output.
                SetInOut(outputs, "in", src, nullptr);
                SetInOut(inputs, "out", sink, nullptr);
                ret = api->avfilter_graph_parse_ptr(graph, volume.c_str(), &inputs, &outputs, nullptr);
            }
        }
        if (ret >= 0)
            ret = api->avfilter_graph_config(graph, nullptr);
    }
    // Parsing leaves in the lists whatever it did not link, so both are freed on success and on
    // failure alike.
    api->avfilter_inout_free(&inputs);
    api->avfilter_inout_free(&outputs);
    if (ret < 0) {
        api->avfilter_graph_free(&graph);
        return Fail(ret, kOp);
    }
    m_graph = graph;
    m_src = src;
    m_sink = sink;
    return 0;
}

int AudioFilter::SendFilterFrame(AVFrame* frame) {
    static const char* const kOp = "AudioFilter::SendFilterFrame";
    if (!frame)
        return Fail(AVERROR(EINVAL), kOp);
    // Read once: the UI thread may change the volume between the comparison and the store, and the
    // graph must be built for the value that is remembered as applied.
    const int requested = m_requestedVolume;
    if (!m_graph || frame->sample_rate != m_inRate || frame->ch_layout.nb_channels != m_inChannels ||
        frame->format != m_inFormat || m_appliedVolume != requested) {
        // The input fields are set before the build because BuildGraph reads them. Samples already
        // in the FIFO outlive a rebuild, as they are in the output format, which does not change
        // here.
        m_appliedVolume = requested;
        m_inRate = frame->sample_rate;
        m_inChannels = frame->ch_layout.nb_channels;
        m_inFormat = frame->format;
        const int ret = BuildGraph();
        if (ret < 0)
            return ret;
    }
    // The source was built with the default layout of the channel count; a
    // frame whose layout only names the count gets that layout too.
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_NATIVE) {
        const int channels = frame->ch_layout.nb_channels;
        av_channel_layout_uninit(&frame->ch_layout);
        av_channel_layout_default(&frame->ch_layout, channels);
    }
    return Fail(AvFilter()->av_buffersrc_add_frame(m_src, frame), kOp);
}

// Serves from the FIFO first and pulls from the sink only when a whole frame is not there. With a
// frame size of 1024 and pulls of 1000 samples, the first pull is not enough; the second makes
// 2000, of which 1024 go out and 976 wait for the next call.
int AudioFilter::GetFilterFrame(AVFrame* out) {
    static const char* const kOp = "AudioFilter::GetFilterFrame";
    // Nothing was sent yet; the mission takes this code as the normal end of a round, not as an
    // error.
    if (!m_graph || !m_fifo)
        return AVERROR(EAGAIN);
    for (;;) {
        if (av_audio_fifo_size(m_fifo) >= m_frameSize) {
            out->nb_samples = m_frameSize;
            out->format = m_outFormat;
            out->sample_rate = m_outRate;
            av_channel_layout_uninit(&out->ch_layout);
            av_channel_layout_from_mask(&out->ch_layout, m_outLayout);
            int ret = av_frame_get_buffer(out, 0);
            if (ret < 0)
                return Fail(ret, kOp);
            ret = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(out->extended_data), m_frameSize);
            if (ret < m_frameSize) {
                av_frame_unref(out);
                return Fail(AVERROR(EIO), kOp);
            }
            return 0;
        }
        AVFrame* pulled = av_frame_alloc();
        if (!pulled)
            return Fail(AVERROR(ENOMEM), kOp);
        int ret = AvFilter()->av_buffersink_get_frame_flags(m_sink, pulled, 0);
        // Usually AVERROR(EAGAIN): the graph wants more input. The samples short of a full frame
        // stay in the FIFO.
        if (ret < 0) {
            av_frame_free(&pulled);
            return Fail(ret, kOp);
        }
        ret = av_audio_fifo_realloc(m_fifo, av_audio_fifo_size(m_fifo) + pulled->nb_samples);
        if (ret >= 0) {
            const int written =
                av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(pulled->extended_data), pulled->nb_samples);
            ret = written < pulled->nb_samples ? AVERROR(EIO) : 0;
        }
        av_frame_free(&pulled);
        if (ret < 0)
            return Fail(ret, kOp);
    }
}

// The silence has the format of the last decoded frame, so sending it does not force a rebuild of
// the graph. The sample count is rounded: 23000 microseconds at 44100 Hz give 1014 samples.
int AudioFilter::MakeEmptyVoice(int64_t durationUs, AVFrame** out) {
    static const char* const kOp = "AudioFilter::MakeEmptyVoice";
    *out = nullptr;
    AVFrame* f = av_frame_alloc();
    if (!f)
        return Fail(AVERROR(ENOMEM), kOp);
    f->nb_samples = static_cast<int>(av_rescale_q(durationUs, AVRational{1, 1000000}, AVRational{1, m_inRate}));
    f->format = m_inFormat;
    f->sample_rate = m_inRate;
    av_channel_layout_default(&f->ch_layout, m_inChannels);
    // A duration that rounds to no samples is refused before a buffer is asked for.
    int ret = f->nb_samples > 0 ? av_frame_get_buffer(f, 0) : AVERROR(EINVAL);
    if (ret >= 0)
        ret = av_samples_set_silence(f->extended_data, 0, f->nb_samples, m_inChannels,
                                     static_cast<AVSampleFormat>(m_inFormat));
    if (ret < 0) {
        av_frame_free(&f);
        return Fail(ret, kOp);
    }
    *out = f;
    return 0;
}

// The list includes the conversion filters that FFmpeg inserted itself while configuring,
// separated by commas.
std::string AudioFilter::GraphFilters() const {
    std::string names;
    if (!m_graph)
        return names;
    for (unsigned i = 0; i < m_graph->nb_filters; ++i) {
        if (!names.empty())
            names += ",";
        names += m_graph->filters[i]->filter->name;
    }
    return names;
}

#pragma once
// FFmpeg's filter library, loaded at the first recording instead of with the
// program: it brings some thirty libraries of its own (speech synthesis,
// Vulkan, LAPACK, LV2 ...) whose loading took about a twentieth of the
// program's start-up, for a feature used only while recording.
#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

// The functions the recording's filters call, named as FFmpeg names them.
struct AvFilterApi {
    decltype(&::avfilter_graph_alloc) avfilter_graph_alloc;
    decltype(&::avfilter_graph_free) avfilter_graph_free;
    decltype(&::avfilter_graph_config) avfilter_graph_config;
    decltype(&::avfilter_graph_create_filter) avfilter_graph_create_filter;
    decltype(&::avfilter_graph_parse_ptr) avfilter_graph_parse_ptr;
    decltype(&::avfilter_get_by_name) avfilter_get_by_name;
    decltype(&::avfilter_inout_alloc) avfilter_inout_alloc;
    decltype(&::avfilter_inout_free) avfilter_inout_free;
    decltype(&::avfilter_link) avfilter_link;
    decltype(&::av_buffersrc_add_frame) av_buffersrc_add_frame;
    decltype(&::av_buffersink_get_frame_flags) av_buffersink_get_frame_flags;
};

// Loads the library on the first call (any thread; later calls wait for the
// first). Null when it, or one of the functions, is missing: the caller's
// filter then fails as when a graph cannot be built.
const AvFilterApi* AvFilter();

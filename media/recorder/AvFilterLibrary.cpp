/*
 * Opens libavfilter at run time and hands out one table of its functions for the whole process.
 * The first AvFilter call runs Load, which opens the library and looks up each function; the
 * result is kept, null included, so a failed load is not tried again.
 */
#include "media/recorder/AvFilterLibrary.h"

#include <string>

#include "foundation/debug/CDebugStr.h"
#include "platform/SharedLibrary.h"

namespace {

// The cast takes its type from the table's field, so the signature follows FFmpeg's headers.
// Nothing checks that the name fits the field: the two must be paired correctly at the call.
template <typename Function>
bool Resolve(const platform::SharedLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.Symbol(name));
    return function != nullptr;
}

const AvFilterApi* Load() {
    // The version the program was built against, as its headers name it.
    static const platform::SharedLibrary library("libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR));
    // Static, because callers keep using the pointer after Load has returned.
    static AvFilterApi api{};
    if (!library.Loaded()) {
        CDebugStr::Output(L"录像滤镜库无法加载: %s", library.Error().c_str());
        return nullptr;
    }
    // The chain stops at the first missing name. The table is then only partly filled and is not
    // handed out.
    const bool all = Resolve(library, "avfilter_graph_alloc", api.avfilter_graph_alloc) &&
                     Resolve(library, "avfilter_graph_free", api.avfilter_graph_free) &&
                     Resolve(library, "avfilter_graph_config", api.avfilter_graph_config) &&
                     Resolve(library, "avfilter_graph_create_filter", api.avfilter_graph_create_filter) &&
                     Resolve(library, "avfilter_graph_parse_ptr", api.avfilter_graph_parse_ptr) &&
                     Resolve(library, "avfilter_get_by_name", api.avfilter_get_by_name) &&
                     Resolve(library, "avfilter_inout_alloc", api.avfilter_inout_alloc) &&
                     Resolve(library, "avfilter_inout_free", api.avfilter_inout_free) &&
                     Resolve(library, "avfilter_link", api.avfilter_link) &&
                     Resolve(library, "av_buffersrc_add_frame", api.av_buffersrc_add_frame) &&
                     Resolve(library, "av_buffersink_get_frame_flags", api.av_buffersink_get_frame_flags);
    if (!all) {
        CDebugStr::Output(L"录像滤镜库缺少函数");
        return nullptr;
    }
    return &api;
}

}  // namespace

const AvFilterApi* AvFilter() {
    static const AvFilterApi* const api = Load();
    return api;
}

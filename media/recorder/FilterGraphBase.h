#pragma once
#include "media/recorder/MCErrorInfo.h"

#include "media/recorder/AvFilterLibrary.h"

// What the recording's audio and video filter share: the filter graph they
// own, their error record and the wiring of a graph description's open ends.
// Used by one encode thread, like the filters themselves.
class FilterGraphBase {
public:
    FilterGraphBase(const FilterGraphBase&) = delete;
    FilterGraphBase& operator=(const FilterGraphBase&) = delete;

    const MCErrorInfo& GetError() const { return m_error; }

protected:
    FilterGraphBase() = default;
    ~FilterGraphBase() {
        if (m_graph) AvFilter()->avfilter_graph_free(&m_graph);
    }

    int Fail(int code, const char* operation) { return m_error.KeepFailure(code, operation); }
    // One open end of a description: the label, the filter and its first pad.
    static void SetInOut(AVFilterInOut* end, const char* label, AVFilterContext* filter, AVFilterInOut* next) {
        end->name = av_strdup(label);
        end->filter_ctx = filter;
        end->pad_idx = 0;
        end->next = next;
    }

    MCErrorInfo m_error;
    AVFilterGraph* m_graph = nullptr;
};

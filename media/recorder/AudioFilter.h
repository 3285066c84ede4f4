#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "media/recorder/FilterGraphBase.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavutil/audio_fifo.h>
}

// Converts the decoded sound to the encoder's sample format, rate and layout,
// applies the recording volume and cuts the result into frames of exactly the
// encoder's frame size. Used by the audio encode thread only, except
// SetVolume (UI thread; the requested volume is atomic).
class AudioFilter : public FilterGraphBase {
public:
    static constexpr int kDefaultFrameSize = 1024;

    AudioFilter() = default;
    ~AudioFilter();

    int Init(const AVCodecContext* encoder);
    void SetVolume(int percent) { m_requestedVolume = percent; }
    // Takes over the frame's reference when it is added.
    int SendFilterFrame(AVFrame* frame);
    // One frame of exactly the frame size, or AVERROR(EAGAIN) / AVERROR_EOF.
    int GetFilterFrame(AVFrame* out);
    // durationUs of silence in the graph's input format.
    int MakeEmptyVoice(int64_t durationUs, AVFrame** out);

    int FrameSize() const { return m_frameSize; }
    int FifoSamples() const;
    // The filter between source and sink for a volume; empty at 100 %.
    static std::string VolumeText(int percent);
    // The filters of the configured graph, by filter name, for diagnostics.
    std::string GraphFilters() const;

private:
    int BuildGraph();
    void FreeGraph();

    AVFilterContext* m_src = nullptr;
    AVFilterContext* m_sink = nullptr;
    int m_inRate = 0;
    int m_inFormat = -1;
    int m_inChannels = 0;
    int m_outRate = 0;
    int m_outFormat = -1;
    int m_outChannels = 0;
    uint64_t m_outLayout = 0;
    int m_frameSize = kDefaultFrameSize;
    AVAudioFifo* m_fifo = nullptr;
    std::atomic<int> m_requestedVolume{100};
    int m_appliedVolume = 100;
};

#pragma once

struct AVCodecContext;
struct AVFrame;

// Receives the decoded frames of one decoder. All calls come from the receive
// thread of the stream that feeds the decoder.
class FrameSinkBase {
public:
    virtual ~FrameSinkBase() = default;
    // The opened decoder context (audio sinks read rate and channels from it);
    // false when the sink cannot work.
    virtual bool Open(AVCodecContext* ctx) = 0;
    virtual void Close() = 0;
    // The frame stays the caller's: a sink that keeps it references or clones it.
    virtual bool PushFrame(AVFrame* frame) = 0;
};

#pragma once
// Sinks that record what reaches them, for the media graph tests.
#include <mutex>
#include <string>
#include <vector>

#include "media/graph/FrameSinkBase.h"
#include "media/graph/PacketSinkBase.h"
#include "support/TestMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

// Calls of several sinks in the order they happened (any thread).
class CallLog {
public:
    void Add(std::string s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(s));
    }
    // Returns a copy made under the lock, so the caller can go through it while sinks go on
    // adding.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class LoggingPacketSink : public PacketSinkBase {
public:
    // The log is held by reference and has to outlive the sink.
    LoggingPacketSink(std::string name, CallLog& log, bool openResult = true, bool pushResult = true)
        : m_name(std::move(name)), m_log(log), m_openResult(openResult), m_pushResult(pushResult) {}
    bool Open(AVCodecParameters*) override {
        m_log.Add(m_name + ".Open");
        return m_openResult;
    }
    void Close() override { m_log.Add(m_name + ".Close"); }
    bool PushPacket(AVPacket* packet, AudioParamChange*) override {
        // The packet's size becomes part of the entry: a sink "a" given 12 bytes logs "a.Push12".
        m_log.Add(m_name + ".Push" + std::to_string(packet->size));
        return m_pushResult;
    }

private:
    std::string m_name;
    CallLog& m_log;
    bool m_openResult, m_pushResult;
};

// Keeps what it learns of every frame; the frame itself is not kept.
class RecordingFrameSink : public FrameSinkBase {
public:
    struct Seen {
        int counter;  // picture counter, -1 for sound or unreadable
        int width, height, format, sampleRate, channels, samples;
    };
    explicit RecordingFrameSink(bool pushResult = true) : m_pushResult(pushResult) {}

    bool Open(AVCodecContext* ctx) override {
        ++opens;
        openedRate = ctx->sample_rate;
        openedChannels = ctx->ch_layout.nb_channels;
        return openResult;
    }
    void Close() override { ++closes; }
    bool PushFrame(AVFrame* f) override {
        // Only a frame with a width is treated as a picture and searched for a counter.
        seen.push_back({f->width > 0 ? testmedia::ReadFrameCounter(f) : -1, f->width, f->height, f->format,
                        f->sample_rate, f->ch_layout.nb_channels, f->nb_samples});
        return m_pushResult;
    }

    bool openResult = true;
    int opens = 0, closes = 0;
    int openedRate = 0, openedChannels = 0;
    std::vector<Seen> seen;

private:
    bool m_pushResult;
};

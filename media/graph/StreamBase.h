#pragma once
#include <functional>
#include <mutex>
#include <vector>

#include "media/graph/PacketSinkBase.h"

// A source of compressed packets (a phone's video or audio stream). Derived
// streams run their own receive thread and follow one protocol on it:
// OpenSinks before the first packet, PushPacket for each packet, CloseSinks
// when the loop ends and then CallEndCallback.
class StreamBase {
public:
    virtual ~StreamBase() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;

    // UI thread, while the stream is not running; no lock. A sink already in
    // the list is not added twice. The stream does not own its sinks.
    void AddSink(PacketSinkBase* sink);
    // Any thread; under the stream's mutex, so a callback is never replaced
    // while the receive thread runs it.
    void SetEndCallback(std::function<void()> callback);
    // Receive thread; no lock. Every sink gets the packet, even after one has
    // refused it; the result is true only when all of them took it.
    bool PushPacket(AVPacket* packet, AudioParamChange* change);

protected:
    // Receive thread: Open of every sink in order, all of them called; true
    // only when all succeeded.
    bool OpenSinks(AVCodecParameters* params);
    // Receive thread: Close of every sink in order.
    void CloseSinks();
    // Receive thread, when its loop has ended: runs the end callback under the
    // stream's mutex.
    void CallEndCallback();

    const std::vector<PacketSinkBase*>& Sinks() const { return m_sinks; }

private:
    std::mutex m_endMutex;
    std::vector<PacketSinkBase*> m_sinks;
    std::function<void()> m_endCallback = [] {};
};

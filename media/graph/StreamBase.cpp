/*
 * Fans the packets of one stream out to its sinks in the order they were added. Opening, pushing
 * and closing walk the same unlocked list, so it must not change while the receive thread runs;
 * only the end callback has a lock.
 */
#include "media/graph/StreamBase.h"

#include <algorithm>

void StreamBase::AddSink(PacketSinkBase* sink) {
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
        m_sinks.push_back(sink);
}

void StreamBase::SetEndCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(m_endMutex);
    // Calling an empty std::function throws, so an empty callback becomes one that does nothing.
    m_endCallback = callback ? std::move(callback) : std::function<void()>([] {});
}

bool StreamBase::PushPacket(AVPacket* packet, AudioParamChange* change) {
    bool all = true;
    for (PacketSinkBase* sink : m_sinks)
        all = sink->PushPacket(packet, change) && all;
    return all;
}

bool StreamBase::OpenSinks(AVCodecParameters* params) {
    bool all = true;
    for (PacketSinkBase* sink : m_sinks)
        all = sink->Open(params) && all;
    return all;
}

void StreamBase::CloseSinks() {
    for (PacketSinkBase* sink : m_sinks)
        sink->Close();
}

// The callback must not call SetEndCallback on this stream: the mutex is held and not recursive.
void StreamBase::CallEndCallback() {
    std::lock_guard<std::mutex> lock(m_endMutex);
    m_endCallback();
}

#pragma once
#include <condition_variable>
#include <mutex>
#include <vector>

#include "media/ffmpeg/FFmpegPtr.h"

// A fixed ring of compressed packets between one producer and one consumer
// thread. Packets move in and out by reference (no data copy); both sides may
// wait a bounded time for room or for data. Every method: any thread, under
// the ring's own mutex.
class PacketRingBuffer {
public:
    explicit PacketRingBuffer(int capacity);
    PacketRingBuffer(const PacketRingBuffer&) = delete;
    PacketRingBuffer& operator=(const PacketRingBuffer&) = delete;

    // Moves the packet's reference into the ring (the caller's packet is left
    // blank). When full, waits up to waitMs for room (0 = not at all); false
    // when still full, the caller's packet then keeps its data.
    bool Push(AVPacket* packet, int waitMs);
    // Moves the oldest packet into the caller's blank packet. When empty, waits
    // up to waitMs for one; false when still empty.
    bool Pop(AVPacket* packet, int waitMs);
    // Drops every queued packet; wakes nobody.
    void Clear();

    int Count() const;
    int Capacity() const { return static_cast<int>(m_slots.size()); }

private:
    int m_read = 0;
    int m_write = 0;
    int m_count = 0;
    std::vector<media::AVPacketPtr> m_slots;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};

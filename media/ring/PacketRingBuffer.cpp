/*
 * Hands packets over through preallocated slots, with Push filling at m_write and Pop emptying at
 * m_read. The two indexes are equal both when the ring is empty and when it is full, so m_count
 * tells the cases apart. Producer and consumer wait on the same condition variable, each with its
 * own predicate.
 */
#include "media/ring/PacketRingBuffer.h"

#include <chrono>
#include <new>

PacketRingBuffer::PacketRingBuffer(int capacity) {
    if (capacity < 1)
        capacity = 1;
    m_slots.reserve(capacity);
    for (int i = 0; i < capacity; ++i) {
        m_slots.push_back(media::MakePacket());
        if (!m_slots.back())
            throw std::bad_alloc();
    }
}

bool PacketRingBuffer::Push(AVPacket* packet, int waitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int cap = Capacity();
    if (m_count >= cap) {
        if (waitMs <= 0)
            return false;
        // The predicate keeps a spurious wake-up from ending the wait early.
        if (!m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_count < cap; }))
            return false;
    }
    AVPacket* slot = m_slots[m_write].get();
    av_packet_unref(slot);
    av_packet_move_ref(slot, packet);
    m_write = (m_write + 1) % cap;
    ++m_count;
    m_cond.notify_all();
    return true;
}

bool PacketRingBuffer::Pop(AVPacket* packet, int waitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_count <= 0) {
        if (waitMs <= 0)
            return false;
        if (!m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_count > 0; }))
            return false;
    }
    // The move blanks the slot but does not free what the target held, which is why the caller's
    // packet must be blank.
    av_packet_move_ref(packet, m_slots[m_read].get());
    m_read = (m_read + 1) % Capacity();
    --m_count;
    m_cond.notify_all();
    return true;
}

void PacketRingBuffer::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Unreferencing a blank slot does nothing, so the whole ring can be swept.
    for (auto& slot : m_slots)
        av_packet_unref(slot.get());
    m_read = m_write = m_count = 0;
}

int PacketRingBuffer::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

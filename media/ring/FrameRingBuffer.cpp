/*
 * Keeps audio frames in preallocated slots used in turn. Push moves a frame into the write slot,
 * and the consumer reads the oldest with Peek before Pop advances past it. m_durationUs grows in
 * Push and shrinks in Pop by the frame's FrameDurationUs, so it covers just the frames counted in
 * m_count.
 */
#include "media/ring/FrameRingBuffer.h"

#include <chrono>
#include <new>

extern "C" {
#include <libavutil/mathematics.h>
}

FrameRingBuffer::FrameRingBuffer(int capacity, int heldBack) : m_heldBack(heldBack < 0 ? 0 : heldBack) {
    if (capacity < 1)
        capacity = 1;
    m_slots.reserve(capacity);
    for (int i = 0; i < capacity; ++i) {
        m_slots.push_back(media::MakeFrame());
        if (!m_slots.back())
            throw std::bad_alloc();
    }
}

int64_t FrameRingBuffer::FrameDurationUs(const AVFrame* frame) {
    // A frame without a rate has no duration (and would make the rescale
    // meaningless).
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return 0;
    // For example, 1024 samples at 48000 Hz give 21333 microseconds.
    return av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, AVRational{1, 1000000});
}

bool FrameRingBuffer::Push(AVFrame* frame, int waitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int cap = Capacity();
    // Capacity 8 with 2 held back takes at most 6 queued frames; heldBack must be below the
    // capacity for a push to find room.
    auto hasRoom = [&] { return m_count + m_heldBack < cap; };
    if (!hasRoom()) {
        if (waitMs <= 0)
            return false;
        if (!m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), hasRoom))
            return false;
    }
    // Measured before the move, which blanks the caller's frame.
    m_durationUs += FrameDurationUs(frame);
    AVFrame* slot = m_slots[m_write].get();
    // The slot may still hold a frame popped earlier; moving over it would leak its buffers.
    av_frame_unref(slot);
    av_frame_move_ref(slot, frame);
    m_write = (m_write + 1) % cap;
    ++m_count;
    m_cond.notify_all();
    return true;
}

AVFrame* FrameRingBuffer::Peek() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count > 0 ? m_slots[m_read].get() : nullptr;
}

void FrameRingBuffer::Pop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count <= 0)
        return;
    m_durationUs -= FrameDurationUs(m_slots[m_read].get());
    m_read = (m_read + 1) % Capacity();
    --m_count;
    m_cond.notify_all();
}

void FrameRingBuffer::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Popped frames go too, so the consumer must be done with the one it plays.
    for (auto& slot : m_slots)
        av_frame_unref(slot.get());
    m_count = m_read = m_write = 0;
    m_durationUs = 0;
}

int64_t FrameRingBuffer::QueuedDurationUs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_durationUs;
}

int FrameRingBuffer::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

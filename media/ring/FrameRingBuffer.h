#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/ffmpeg/FFmpegPtr.h"

// A fixed ring of decoded audio frames between one producer and one consumer
// thread, keeping the duration of the queued sound. Frames move in by
// reference. A popped frame is not unreferenced: it stays valid in its slot,
// and the held-back slots keep the producer from reusing that slot until the
// consumer has popped that many further frames, so the consumer can play a
// popped frame without copying it. Every method: any thread, under the ring's
// own mutex.
class FrameRingBuffer {
public:
    FrameRingBuffer(int capacity, int heldBack);
    FrameRingBuffer(const FrameRingBuffer&) = delete;
    FrameRingBuffer& operator=(const FrameRingBuffer&) = delete;

    // Moves the frame's reference in (the caller's frame is left blank). Full
    // when count + held-back slots reach the capacity: then waits up to waitMs
    // (0 = not at all) and returns false when still full, the caller's frame
    // keeping its data.
    bool Push(AVFrame* frame, int waitMs);
    // The oldest queued frame, left in the ring; null when empty.
    AVFrame* Peek();
    // Takes the oldest frame off the queue (after Peek returned it); its data
    // stays valid as described above.
    void Pop();
    // Drops every frame (popped ones included) and the queued duration; wakes
    // nobody.
    void Clear();

    // Sum of the queued frames' durations, in microseconds.
    int64_t QueuedDurationUs() const;
    int Count() const;
    int Capacity() const { return static_cast<int>(m_slots.size()); }

private:
    static int64_t FrameDurationUs(const AVFrame* frame);

    int m_count = 0;
    int64_t m_durationUs = 0;
    int m_read = 0;
    int m_write = 0;
    int m_heldBack = 0;
    std::vector<media::AVFramePtr> m_slots;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};

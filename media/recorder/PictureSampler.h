#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/recorder/RecordClock.h"

namespace MediaCache {
class FrameCache;
}

// The clock side of a recording's video: on a thread of its own it takes the
// newest picture and the drawing overlay at every tick of the recording clock
// and queues them, stamped with their tick, for the encode thread. An encode
// step that takes longer than a tick (x264 filling its lookahead and frame
// threads in the first seconds, a picture much harder than the others) then
// costs no tick: the queue absorbs the delay and every picture keeps the time
// it was on the screen, so the file stays in step with its sound. A tick is
// missed only when kMaxQueuedTicks already wait (the encoder is slower than
// the clock for longer than that) or the thread itself reaches it too late.
// Start, Next and Stop: the encode thread that owns the sampler; the
// destructor: its owner, once that thread has ended; the counters: any
// thread. The queue and the ended flag are under the mutex.
class PictureSampler {
public:
    static constexpr int kIdleSleepMs = 10;
    // One second at 30 ticks a second; at most this many pictures are held
    // (references to decoded pictures, no copies).
    static constexpr size_t kMaxQueuedTicks = 30;

    struct Tick {
        media::AVFramePtr picture;  // pts: the tick
        media::AVFramePtr overlay;  // pts: the tick
        bool overlayBlank = false;  // every overlay pixel fully transparent
    };

    PictureSampler() = default;
    ~PictureSampler() { Stop(); }
    PictureSampler(const PictureSampler&) = delete;
    PictureSampler& operator=(const PictureSampler&) = delete;

    // Ticks are (clock time - startTime) in timeBase, from tick 0; a tick
    // without a picture or an overlay passes without a frame. stopRequested
    // is asked after every step; the first step always runs.
    void Start(IRecordClock* clock, MediaCache::FrameCache* cache, int64_t startTime, AVRational timeBase,
               std::function<bool()> stopRequested);
    // Waits for the next queued tick; false once the sampler has ended and
    // every tick it queued was taken.
    bool Next(Tick& out);
    // Ends the thread without a stop request (an encode error) and drops what
    // is still queued.
    void Stop();

    void ResetCounters();
    int64_t MissedTicks() const { return m_missedTicks; }
    int64_t QueuedTicks() const { return m_queuedTicks; }
    int64_t MaxQueueDepth() const { return m_maxDepth; }

private:
    void Run();
    void Queue(Tick tick);

    IRecordClock* m_clock = IRecordClock::Wall();
    MediaCache::FrameCache* m_cache = nullptr;
    int64_t m_startTime = 0;
    AVRational m_timeBase{1, 30};
    std::function<bool()> m_stopRequested;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Tick> m_queue;
    bool m_ended = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    std::atomic<int64_t> m_missedTicks{0};
    std::atomic<int64_t> m_queuedTicks{0};
    std::atomic<int64_t> m_maxDepth{0};
};

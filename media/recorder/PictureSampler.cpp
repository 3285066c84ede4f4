/*
 * Runs a producer thread whose loop, Run, turns clock time into tick numbers and passes each pair
 * of frames through Queue to the consumer in Next. The loop sets m_ended under the mutex when it
 * leaves, so Next can hand out what is still queued before it returns false. Start ends an earlier
 * run first, because the thread reads the clock, cache and time base without a lock.
 */
#include "media/recorder/PictureSampler.h"

#include "media/recorder/FrameCache.h"

extern "C" {
#include <libavutil/mathematics.h>
}

void PictureSampler::Start(IRecordClock* clock, MediaCache::FrameCache* cache, int64_t startTime,
                           AVRational timeBase, std::function<bool()> stopRequested) {
    Stop();
    m_clock = clock ? clock : IRecordClock::Wall();
    m_cache = cache;
    m_startTime = startTime;
    m_timeBase = timeBase;
    m_stopRequested = std::move(stopRequested);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void PictureSampler::Stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Declared before the lock, so the dropped frames are freed after the mutex is released.
    std::deque<Tick> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_queue);
    m_ended = true;
}

void PictureSampler::ResetCounters() {
    m_missedTicks = 0;
    m_queuedTicks = 0;
    m_maxDepth = 0;
}

bool PictureSampler::Next(Tick& out) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [&] { return !m_queue.empty() || m_ended; });
    if (m_queue.empty())
        return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void PictureSampler::Run() {
    static constexpr AVRational kMicroseconds{1, 1000000};
    // Starting at -1 makes tick 0 due at once; if the first tick seen is 3, ticks 0 to 2 count as
    // missed (3 - (-1) - 1 = 3).
    int64_t lastTick = -1;
    do {
        const int64_t tick = av_rescale_q(m_clock->NowUs() - m_startTime, kMicroseconds, m_timeBase);
        if (tick <= lastTick) {
            m_clock->SleepMs(kIdleSleepMs);
            // In a do-while, continue goes to the condition, so a stop is noticed while idle too.
            continue;
        }
        m_missedTicks += tick - lastTick - 1;
        lastTick = tick;
        Tick taken;
        taken.picture.reset(m_cache->GetVideoFrame());
        taken.overlay.reset(m_cache->GetPaintFrame(&taken.overlayBlank));
        if (taken.picture && taken.overlay) {
            taken.picture->pts = tick;
            taken.overlay->pts = tick;
            Queue(std::move(taken));
        }
    } while (!m_stop && !(m_stopRequested && m_stopRequested()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_ready.notify_all();
}

void PictureSampler::Queue(Tick tick) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A full queue drops the new tick, not the oldest one.
        if (m_queue.size() >= kMaxQueuedTicks) {
            ++m_missedTicks;
            return;
        }
        m_queue.push_back(std::move(tick));
        ++m_queuedTicks;
        const int64_t depth = static_cast<int64_t>(m_queue.size());
        if (depth > m_maxDepth)
            m_maxDepth = depth;
    }
    m_ready.notify_one();
}

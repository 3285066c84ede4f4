#pragma once
// An ordered queue of calls that one library thread delivers, with a way to
// wait until everything sent so far has been delivered.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zvsim {

class SimCommandQueue {
public:
    enum class Kind { Call, End, Throw };
    struct Item {
        Kind kind = Kind::Call;
        std::function<void()> call;
        int result = 0;  // Kind::End of a capture: its return value
    };

    // Any thread.
    void Post(Item item);
    // Delivering thread: the next item (waits up to waitMs); false when none.
    // The queue counts as busy until Done.
    bool Take(Item& out, int waitMs);
    void Done();
    // Any thread: delivering side wakes from Take (the owner checks its own flags).
    void Wake();
    // Delivering thread: forgets what is queued (the session has ended).
    void Clear();
    // Any thread: true once the queue is empty and nothing is being
    // delivered, or once closed.
    bool WaitIdle(int timeoutMs);
    // Delivering thread, last: every waiter gives up waiting.
    void Close();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Item> m_items;
    bool m_busy = false;
    bool m_closed = false;
    bool m_woken = false;
};

}  // namespace zvsim

/*
 * Implements the semaphore as a heap object with a counter, a mutex and a condition variable; the
 * HANDLE is its plain address. Releasing raises the counter and wakes waiters, which take one unit
 * each.
 */
#include "platform/WinSemaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/LastError.h"
#include "platform/WinError.h"

namespace {

// Whenever the mutex is free, 0 <= count <= maximum.
struct Semaphore {
    std::mutex mutex;
    std::condition_variable cv;
    LONG count = 0;
    LONG maximum = 1;
};

}  // namespace

HANDLE CreateSemaphoreW(void* attributes, LONG initialCount, LONG maximumCount, const wchar_t* name) {
    if (attributes || name || initialCount < 0 || maximumCount < 1 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* s = new Semaphore;
    s->count = initialCount;
    s->maximum = maximumCount;
    return s;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous) {
    auto* s = static_cast<Semaphore*>(semaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (count < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Subtracting avoids the overflow that s->count + count could cause. With maximum 5 and
        // count 3, releasing 3 fails because 3 > 2.
        if (count > s->maximum - s->count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previous) *previous = s->count;
        s->count += count;
    }
    // Several units may be free, so all waiters wake; those finding none sleep again.
    s->cv.notify_all();
    return TRUE;
}

DWORD WaitForSemaphore(HANDLE semaphore, DWORD milliseconds) {
    auto* s = static_cast<Semaphore*>(semaphore);
    if (!s) return 0xFFFFFFFF;  // WAIT_FAILED
    std::unique_lock<std::mutex> lock(s->mutex);
    auto ready = [&] { return s->count > 0; };
    if (milliseconds == 0xFFFFFFFF) {
        s->cv.wait(lock, ready);
    } else if (!s->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return 258;
    }
    // The lock is still held, so no other waiter can take this unit.
    --s->count;
    return 0;
}

BOOL CloseSemaphore(HANDLE semaphore) {
    // No thread may still be waiting or releasing here.
    delete static_cast<Semaphore*>(semaphore);
    return semaphore ? TRUE : FALSE;
}

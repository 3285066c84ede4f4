#pragma once
#include <atomic>
#include <mutex>
#include <thread>

// A recursive lock with the semantics of a Windows critical section: Unlock
// from a thread that does not own it does nothing.
class CCritSection {
public:
    CCritSection() = default;
    CCritSection(const CCritSection&) = delete;
    CCritSection& operator=(const CCritSection&) = delete;

    void Lock();
    int TryLock();  // non-zero when taken
    void Unlock();

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;  // guarded by m_mutex
};

// Scoped lock: locks at construction and unlocks at destruction when the flag is set.
class CCritSectionLock {
public:
    explicit CCritSectionLock(CCritSection& section, bool lock = true);
    ~CCritSectionLock();
    CCritSectionLock(const CCritSectionLock&) = delete;
    CCritSectionLock& operator=(const CCritSectionLock&) = delete;

private:
    CCritSection* m_section;
    bool m_locked;
};

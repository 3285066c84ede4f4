/*
 * Wraps a recursive mutex and records the holding thread and the nesting depth, so that Unlock can
 * turn away a thread that holds nothing.
 */
#include "foundation/base/CCritSection.h"

void CCritSection::Lock() {
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
}

int CCritSection::TryLock() {
    if (!m_mutex.try_lock()) return 0;
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
    return 1;
}

void CCritSection::Unlock() {
    if (m_owner.load() != std::this_thread::get_id()) return;
    // The owner is cleared before the last release; afterwards the store could erase the next
    // holder's id.
    if (--m_depth == 0) m_owner.store(std::thread::id{});
    m_mutex.unlock();
}

CCritSectionLock::CCritSectionLock(CCritSection& section, bool lock) : m_section(&section), m_locked(lock) {
    if (m_locked) m_section->Lock();
}

CCritSectionLock::~CCritSectionLock() {
    if (m_locked) m_section->Unlock();
}

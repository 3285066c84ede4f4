#pragma once
// A std::map with a switchable lock: while the lock flag is false (as it is
// from construction) no lock is taken. With the flag set, single insertions,
// look-ups and At run under the lock; GetMap releases it before the caller
// iterates.
#include <map>

#include "foundation/base/CCritSection.h"

template <class K, class V>
class CSafeMap {
public:
    CSafeMap() = default;
    CSafeMap(const CSafeMap&) = delete;
    CSafeMap& operator=(const CSafeMap&) = delete;

    void SetLockFlag(bool on) { m_lock = on; }

    std::map<K, V>& GetMap() {
        CCritSectionLock lock(m_section, m_lock);
        return m_map;
    }
    const std::map<K, V>& GetMap() const { return m_map; }
    void Set(const K& key, const V& value) {
        CCritSectionLock lock(m_section, m_lock);
        m_map[key] = value;
    }
    V& At(const K& key) {
        CCritSectionLock lock(m_section, m_lock);
        return m_map[key];
    }
    bool Contains(const K& key) {
        CCritSectionLock lock(m_section, m_lock);
        return m_map.count(key) != 0;
    }

private:
    std::map<K, V> m_map;
    CCritSection m_section;
    bool m_lock = false;
};

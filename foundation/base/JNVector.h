#pragma once
// A vector whose items can also be found by key. Items keep the order in which
// their keys were first added; a key-ordered map answers lookups by position.
// Not locked: its owner guards it (the task pool keeps it under its own lock).
#include <map>
#include <utility>
#include <vector>

template <class KEY, class VALUE>
class JNVector {
public:
    // A known key keeps its position and gets the new value; a new key is appended.
    void Set(const KEY& key, const VALUE& value) {
        auto it = m_index.find(key);
        if (it != m_index.end()) {
            m_items[static_cast<size_t>(it->second)] = value;
            return;
        }
        m_items.push_back(value);
        m_index.emplace(key, static_cast<int>(m_items.size() - 1));
    }

    // A copy of the value; a missing key throws the wide text below (type const wchar_t*).
    VALUE Get(const KEY& key) const {
        auto it = m_index.find(key);
        if (it == m_index.end()) throw kMissingKey;
        return m_items[static_cast<size_t>(it->second)];
    }

    int IndexOf(const KEY& key) const {
        auto it = m_index.find(key);
        return it == m_index.end() ? -1 : it->second;
    }

    // The caller keeps the position in range.
    VALUE& At(int position) { return m_items[static_cast<size_t>(position)]; }
    const VALUE& At(int position) const { return m_items[static_cast<size_t>(position)]; }

    unsigned Size() const { return static_cast<unsigned>(m_items.size()); }

    void Remove(const KEY& key) {
        int position = IndexOf(key);
        if (position >= 0) RemoveAt(static_cast<unsigned>(position));
    }

    // A position at or beyond the size does nothing.
    void RemoveAt(unsigned position) {
        if (position >= m_items.size()) return;
        const int removed = static_cast<int>(position);
        for (auto it = m_index.begin(); it != m_index.end();) {
            if (it->second == removed) {
                it = m_index.erase(it);
                continue;
            }
            if (it->second > removed) --it->second;
            ++it;
        }
        m_items.erase(m_items.begin() + removed);
    }

    // All keys in key order (not insertion order).
    std::vector<KEY> Keys() const {
        std::vector<KEY> keys;
        keys.reserve(m_index.size());
        for (const auto& entry : m_index) keys.push_back(entry.first);
        return keys;
    }

    // Empties both and gives their storage back.
    void Clear() {
        std::vector<VALUE>().swap(m_items);
        std::map<KEY, int>().swap(m_index);
    }

    static constexpr const wchar_t* kMissingKey = L"call JNVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key";

private:
    std::vector<VALUE> m_items;
    std::map<KEY, int> m_index;
};

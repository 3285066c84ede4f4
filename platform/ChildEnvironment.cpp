/*
 * Remembers the user's environment in two ways: a full copy taken once, and a table of single
 * variables saved just before this process changes them. The constructor prefers the full copy and
 * otherwise rebuilds the list from the live environment and that table. The capture must come
 * before the first change, or the copy holds the program's own values.
 */
#include "platform/ChildEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern char** environ;

namespace platform {
namespace {

std::mutex g_keptMutex;
// The user's values of the kept variables (nullopt: the user had none); guarded by g_keptMutex.
std::map<std::string, std::optional<std::string>>& Kept() {
    static std::map<std::string, std::optional<std::string>> kept;
    return kept;
}

std::optional<std::string> Current(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The environment captured at the start of main; written once before any
// thread of ours runs, never freed.
std::atomic<const std::vector<std::string>*> g_userEnvironment{nullptr};

}  // namespace

void CaptureUserEnvironment() {
    if (g_userEnvironment.load()) return;
    auto* copy = new std::vector<std::string>;
    for (char** e = environ; e && *e; ++e) copy->emplace_back(*e);
    g_userEnvironment.store(copy);
}

void KeepFromToolkit(const std::string& name, const std::optional<std::string>& ourValue) {
    {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        // Has to come before setenv below, or our own value would be saved as the user's.
        Kept().emplace(name, Current(name));  // a second call keeps the first value
    }
    if (ourValue) setenv(name.c_str(), ourValue->c_str(), 1);
    else unsetenv(name.c_str());
}

std::optional<std::string> UsersValue(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        const auto it = Kept().find(name);
        // A stored nullopt is returned as it is: the user had none, so the process's value must
        // not show through.
        if (it != Kept().end()) return it->second;
    }
    return Current(name);
}

ChildEnvironment::ChildEnvironment() {
    if (const std::vector<std::string>* user = g_userEnvironment.load()) {
        m_entries = *user;
        for (std::string& entry : m_entries) m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(g_keptMutex);
    const auto& kept = Kept();
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name = eq ? std::string(*e, static_cast<size_t>(eq - *e)) : std::string(*e);
        if (kept.count(name) == 0) m_entries.emplace_back(*e);
    }
    // The loop above skipped the live values of kept names; the user's are added back here, and a
    // name the user never had stays absent.
    for (const auto& [name, value] : kept)
        if (value) m_entries.push_back(name + "=" + *value);
    // Pointers are taken once the list is complete, since a growing vector would move the strings
    // they point into.
    for (std::string& entry : m_entries) m_pointers.push_back(entry.data());
    m_pointers.push_back(nullptr);
}

}  // namespace platform

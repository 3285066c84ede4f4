#include "platform/UserEnvironment.h"

#include <atomic>
#include <string>
#include <vector>

extern char** environ;

namespace platform {
namespace {

struct KeptEnvironment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

// Written once, before any thread could read it; never freed (children may be
// started until the process ends).
std::atomic<KeptEnvironment*> g_kept{nullptr};

}  // namespace

void CaptureUserEnvironment() {
    if (g_kept.load()) return;
    auto* kept = new KeptEnvironment;
    for (char** e = environ; e && *e; ++e) kept->entries.emplace_back(*e);
    for (std::string& entry : kept->entries) kept->pointers.push_back(entry.data());
    kept->pointers.push_back(nullptr);
    g_kept.store(kept);
}

char** UserEnvironment() {
    KeptEnvironment* kept = g_kept.load();
    return kept ? kept->pointers.data() : environ;
}

}  // namespace platform

/*
 * Keeps one process-wide driver list behind a mutex, with a built-in order standing in while no
 * override is set.
 */
#include "platform/AudioDriverSelect.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<std::string> g_override;

const std::vector<std::string>& DefaultDrivers() {
    static const std::vector<std::string> drivers = {"pipewire", "pulseaudio", "alsa"};
    return drivers;
}
}  // namespace

namespace AudioDriverSelect {

std::vector<std::string> FallbackDrivers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied under the lock, so a later replacement cannot disturb the caller.
    return g_override.empty() ? DefaultDrivers() : g_override;
}

void SetFallbackDrivers(std::vector<std::string> drivers) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = std::move(drivers);
}

}  // namespace AudioDriverSelect

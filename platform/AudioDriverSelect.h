#pragma once
#include <string>
#include <vector>

// Which sound driver SDL uses. SDL reads its driver name from the process
// environment (SDL_AUDIODRIVER) each time its audio subsystem starts; the
// audio player switches to the next name of the fallback list when the
// default driver opens no device.
namespace AudioDriverSelect {

// Any thread. The drivers to try after the default one, in order: the sound
// servers first, then the kernel's own interface.
std::vector<std::string> FallbackDrivers();
// Tests replace the list; an empty vector restores the default list.
void SetFallbackDrivers(std::vector<std::string> drivers);
// Makes name the driver of the next audio start (process environment). Called
// only while the caller's audio subsystem is shut down.
void SelectDriver(const std::string& name);

}  // namespace AudioDriverSelect

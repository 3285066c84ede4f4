#pragma once
#include <string>
#include <vector>

// Which sound drivers the audio player tries when the default one (SDL's
// choice, or SDL_AUDIODRIVER from the environment) opens no device.
namespace AudioDriverSelect {

// Any thread. The drivers to try after the default one, in order: the sound
// servers first, then the kernel's own interface.
std::vector<std::string> FallbackDrivers();
// Tests replace the list; an empty vector restores the default list.
void SetFallbackDrivers(std::vector<std::string> drivers);

}  // namespace AudioDriverSelect

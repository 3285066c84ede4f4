#pragma once
#include <cstdint>
#include <optional>

namespace platform {

// Version of the AMD AMF runtime library as its version resource gives it
// (major, minor, build; each a signed 16-bit part).
struct AmfRuntimeVersion {
    int16_t major = 0;
    int16_t minor = 0;
    int16_t build = 0;
};

// The installed AMF runtime's version, none when it is missing. AMD ships no
// AMF runtime for Linux with FFmpeg's AMF encoders, so this is always none
// here.
std::optional<AmfRuntimeVersion> FindAmfRuntime();

}  // namespace platform

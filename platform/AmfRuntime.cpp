/*
 * Reports no AMF version on each call, without probing the system.
 */
#include "platform/AmfRuntime.h"

namespace platform {

std::optional<AmfRuntimeVersion> FindAmfRuntime() { return std::nullopt; }

}  // namespace platform

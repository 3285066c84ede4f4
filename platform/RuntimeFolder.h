#pragma once
// The user's private folder for local sockets and lock files:
// $XDG_RUNTIME_DIR when it names a directory of ours that nobody else may
// enter (0700), else /tmp/tovanel-<uid>, created 0700 and used only when it is
// a directory (not a link) of ours that nobody else may enter. A folder
// someone else made or opened up is never trusted.
#include <string>

namespace platform {

// The folder without a trailing "/", or "" when neither is usable. Any thread.
std::string UserRuntimeFolder();

}  // namespace platform

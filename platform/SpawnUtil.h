#pragma once
// Starting other programs by argument vector (never through a shell), with
// standard input from /dev/null. Any thread.
#include <string>
#include <vector>

namespace SpawnUtil {

// Runs argv[0] (searched on PATH) with its output discarded and waits for
// it: the exit code, or -1 when it could not start or was killed.
int RunAndWait(const std::vector<std::string>& argv);
// Starts argv[0] without waiting: an intermediate child starts it in a new
// session and exits, so the program is no child of ours and leaves no zombie.
// False when it could not be started.
bool StartDetached(const std::vector<std::string>& argv);

}  // namespace SpawnUtil

/*
 * Starts programs with posix_spawnp, either waiting for the exit code or leaving them to run on.
 * Both ways copy the arguments first, since argv needs pointers to writable strings, and both
 * collect their direct child through Wait.
 */
#include "platform/SpawnUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UserEnvironment.h"

namespace SpawnUtil {
namespace {

// The pointers lead into args, which must outlive the result unchanged; the closing null marks the
// end of argv.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

int Wait(pid_t pid) {
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child a zombie.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunAndWait(const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = Argv(copy);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), platform::UserEnvironment());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? Wait(pid) : -1;
}

bool StartDetached(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = Argv(copy);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = fork();
    if (pid == 0) {
        pid_t grandchild = -1;
        int rc = posix_spawnp(&grandchild, argv[0], &actions, &attr, argv.data(), platform::UserEnvironment());
        // _exit skips the exit handlers and unflushed stdio buffers copied from the parent. The
        // code carries the spawn result: 0 makes StartDetached return true, 127 false.
        _exit(rc == 0 ? 0 : 127);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The wait is short, as the intermediate child exits right after spawning; a failed fork gives
    // -1 and so false.
    return pid > 0 && Wait(pid) == 0;
}

}  // namespace SpawnUtil

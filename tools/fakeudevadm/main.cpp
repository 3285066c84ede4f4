// fakeudevadm: appends its arguments, joined by blanks, to
// $FAKE_UDEVADM_DIR/calls.log. When $FAKE_UDEVADM_DIR/fail-<first argument>
// exists the call fails with exit code 1 (as udevadm does when udevd is
// unreachable); otherwise it succeeds without doing anything.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* dir = std::getenv("FAKE_UDEVADM_DIR");
    if (!dir) {
        std::fprintf(stderr, "fakeudevadm: FAKE_UDEVADM_DIR is not set\n");
        return 1;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    {
        std::ofstream log(std::string(dir) + "/calls.log", std::ios::app);
        log << line << "\n";
    }
    const std::string verb = argc > 1 ? argv[1] : "";
    std::ifstream fail(std::string(dir) + "/fail-" + verb);
    if (fail) {
        std::fprintf(stderr, "Failed to send reload request: No such file or directory\n");
        return 1;
    }
    return 0;
}

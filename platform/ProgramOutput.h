#pragma once
// Runs a program to its end and hands back what it wrote: the stand-in for
// the Windows calls that answer directly (service manager, device setup),
// where Linux answers through command-line tools such as systemctl.
// The program gets an argument vector (never a shell) and no input.
#include <string>
#include <vector>

namespace platform {

struct ProgramOutput {
    int startError = 0;  // 0, or the errno of a failed start (ENOENT: no such program)
    int exitCode = -1;   // the exit status; 128 + signal for a killed program
    std::string out;     // standard output
    std::string err;     // standard error
};

// argv[0] is searched on PATH when it holds no "/". Blocks until the program
// has ended. Any thread.
ProgramOutput RunProgram(const std::vector<std::string>& argv);

}  // namespace platform

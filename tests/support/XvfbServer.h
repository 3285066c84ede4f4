#pragma once
// A private X server (Xvfb, or another X server started the same way, such as
// Xwayland in a test's Wayland session) for tests of real windows. It listens
// on a local socket only, on a display number claimed for this process alone among all
// test processes (whatever network namespace they are in), and is ready when
// the constructor returns Ok. The destructor stops it; should the
// test process die first, the server gets SIGTERM from the kernel.
#include <chrono>
#include <string>
#include <vector>
#include <sys/types.h>

namespace testsupport {

// An X server program that takes a display name and "-displayfd" as Xvfb does.
struct XServerCommand {
    std::string program;                   // "Xvfb", "Xwayland"
    std::vector<std::string> options;      // after the display name and -displayfd
    std::vector<std::string> environment;  // NAME=value added for the server
};

class XvfbServer {
public:
    // screen: WIDTHxHEIGHTxDEPTH. extraArgs: more Xvfb options (e.g. {"-dpi", "144"}).
    explicit XvfbServer(const std::string& screen = "1600x1000x24", const std::vector<std::string>& extraArgs = {});
    explicit XvfbServer(XServerCommand command);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False when the server is missing or did not come up; Error() says why.
    bool Ok() const { return m_number >= 0; }
    const std::string& Error() const { return m_error; }
    // ":N", the value for DISPLAY.
    std::string DisplayName() const { return ":" + std::to_string(m_number); }

private:
    bool Start(int number, int lock, std::chrono::steady_clock::time_point deadline);
    // Ends the server; its wait status.
    int Stop();

    XServerCommand m_command;
    pid_t m_pid = -1;
    int m_lock = -1;  // the claim on the display number, held while the server runs
    int m_number = -1;
    std::string m_error;
};

}  // namespace testsupport

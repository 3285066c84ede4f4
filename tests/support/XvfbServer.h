#pragma once
// A private X server (Xvfb) for tests of real windows. It listens on a local
// socket only, on a display number claimed for this process alone among all
// test processes (whatever network namespace they are in), and is ready when
// the constructor returns Ok. The destructor stops it; should the
// test process die first, the server gets SIGTERM from the kernel.
#include <chrono>
#include <string>
#include <vector>
#include <sys/types.h>

namespace testsupport {

class XvfbServer {
public:
    // screen: WIDTHxHEIGHTxDEPTH. extraArgs: more Xvfb options (e.g. {"-dpi", "144"}).
    explicit XvfbServer(const std::string& screen = "1600x1000x24", const std::vector<std::string>& extraArgs = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False when Xvfb is missing or did not come up; Error() says why.
    bool Ok() const { return m_number >= 0; }
    const std::string& Error() const { return m_error; }
    // ":N", the value for DISPLAY.
    std::string DisplayName() const { return ":" + std::to_string(m_number); }

private:
    bool Start(int number, int lock, const std::string& screen, const std::vector<std::string>& extraArgs,
               std::chrono::steady_clock::time_point deadline);
    // Ends the server; its wait status.
    int Stop();

    pid_t m_pid = -1;
    int m_lock = -1;  // the claim on the display number, held while the server runs
    int m_number = -1;
    std::string m_error;
};

}  // namespace testsupport

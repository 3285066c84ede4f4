/*
 * Brings up a headless Wayland compositor in a private runtime folder, waits until its socket
 * takes a connection, and then starts a full-screen Xwayland as its client. The constructor stops
 * at the first step that fails, leaving m_ok false and the reason in m_error. Enter saves the
 * variables it changes in m_saved, and Restore, run by the destructor, plays them back. The
 * environment goes back first, then Xwayland ends before the compositor it is connected to.
 */
#include "support/WaylandSessionRun.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/Waits.h"

namespace testsupport {

namespace {
constexpr const char* kSocketName = "wayland-tovanel";

// True when the compositor accepts connections on its socket.
bool Accepts(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy below includes the terminating NUL: with Linux's 108-byte sun_path, 107 characters
    // is the longest path that fits.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A real connection is tried because the socket file appears at bind, before the server
    // listens.
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return connected;
}

// No value removes the variable, which programs can tell apart from one set to an empty string.
void SetOrUnset(const std::string& name, const std::optional<std::string>& value) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

// The end of a log file, for failure messages.
std::string Tail(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // A 5000-byte log gives its bytes from 3000 on; a log that cannot be opened gives an empty
    // string.
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}
}  // namespace

WaylandSessionRun::WaylandSessionRun(int width, int height) {
    if (platform::FindProgram("weston").empty() || platform::FindProgram("Xwayland").empty()) {
        m_error = "weston or Xwayland is not installed";
        return;
    }
    // The session's runtime folder: the compositor's socket and lock file.
    chmod(m_runtime.path().c_str(), 0700);
    // weston gets only the socket's name and joins it to XDG_RUNTIME_DIR, so this path must use
    // the same folder.
    m_socket = m_runtime.str() + "/" + kSocketName;
    const std::string log = m_runtime.str() + "/weston.log";
    // kiosk-shell shows the one client (Xwayland's screen) full-screen;
    // --idle-time=0: the session never blanks or locks.
    const std::vector<std::string> argv = {"env",
                                           "-u", "WAYLAND_DISPLAY",
                                           "-u", "DISPLAY",
                                           "XDG_RUNTIME_DIR=" + m_runtime.str(),
                                           "HOME=" + m_runtime.str(),
                                           "weston",
                                           "--backend=headless-backend.so",
                                           "--shell=kiosk-shell.so",
                                           "--socket=" + std::string(kSocketName),
                                           "--width=" + std::to_string(width),
                                           "--height=" + std::to_string(height),
                                           "--idle-time=0",
                                           "--no-config",
                                           "--log=" + log};
    if (const int err = m_weston.SpawnTiedToParent(argv, {}); err != 0) {
        m_error = "weston did not start (errno " + std::to_string(err) + ")";
        return;
    }
    int status = 0;
    // An early exit also ends the wait, so that a dead weston does not use up the ceiling. True
    // therefore does not prove that it listens, and the exit is asked for again below.
    const bool listening = WaitUntil([&] { return m_weston.WaitExit(0, &status) || Accepts(m_socket); });
    if (m_weston.WaitExit(0, &status) || !listening) {
        m_error = "weston did not open its socket; its log:\n" + Tail(log);
        return;
    }
    // Xwayland with the session's socket: full-screen on weston's output.
    m_xwayland = std::make_unique<XvfbServer>(XServerCommand{
        "Xwayland", {"-nolisten", "tcp"}, {"WAYLAND_DISPLAY=" + m_socket, "XDG_RUNTIME_DIR=" + m_runtime.str()}});
    if (!m_xwayland->Ok()) {
        m_error = "Xwayland did not start: " + m_xwayland->Error() + "\nweston's log:\n" + Tail(log);
        return;
    }
    m_ok = true;
}

void WaylandSessionRun::Enter() {
    const std::pair<std::string, std::optional<std::string>> session[] = {
        {"DISPLAY", XDisplay()},
        {"WAYLAND_DISPLAY", m_socket},
        {"XDG_SESSION_TYPE", "wayland"},
        {"QT_QPA_PLATFORM", std::nullopt},
        {"SDL_VIDEODRIVER", std::nullopt}};
    for (const auto& [name, value] : session) {
        const char* old = std::getenv(name.c_str());
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        SetOrUnset(name, value);
    }
}

void WaylandSessionRun::Restore() {
    // Backwards, so that after two Enter calls the oldest value is written last: DISPLAY saved as
    // ":0", then ":300", ends as ":0".
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) SetOrUnset(it->first, it->second);
    m_saved.clear();
}

WaylandSessionRun::~WaylandSessionRun() {
    Restore();
    m_xwayland.reset();
    // The constructor may have returned before weston was spawned. Waiting for its end here means
    // it is gone before m_runtime, a member, is destroyed.
    if (m_weston.IsStarted()) {
        int status = 0;
        m_weston.Kill();
        m_weston.WaitExit(-1, &status);
    }
}

}  // namespace testsupport

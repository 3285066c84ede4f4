#pragma once
// Drives the stand-in library's simulated iPhones from outside the process,
// so that a run of the whole program can bring an iPhone. Off unless the
// environment variable TOVANEL_AIRPLAY_SIM_CONTROL names a socket: then the
// library listens on "<runtime>/<name>.sock" (<runtime> is the user's runtime
// folder, platform/RuntimeFolder.h), mode 0600, and serves peers of the same
// user only, one connection at a time.
//
// Requests are lines; "video" and "audio" carry a payload of <length> bytes
// right after their line. Every request is answered with one line, "ok" with
// an optional value or "err" with a reason:
//   running                              -> ok 1|0 (a receiver runs)
//   connect <key> <name...>              -> ok <id> (0 refused, -1 no receiver / no answer)
//   videosize <id> <width> <height>      -> ok
//   video <id> <pts> <length>            -> ok (H.264 Annex-B access unit)
//   audioformat <id> <channels> <rate> <type>
//   audio <id> <pts> <length>
//   volume <id> <percent>
//   flush <id>                           -> ok once everything sent was delivered
//   stop <id>                            -> the phone ends mirroring
//   state <id>                           -> ok unknown|connecting|refused|active|ended
#include <string>

#include "platform/UserSocketListener.h"

namespace zvsim {

class SimControlServer {
public:
    // The process's server: started on the first call when the variable is set.
    static void EnsureStarted();
    // (Re)starts the process's server on this name, whatever the environment
    // says (tests). Any thread.
    static bool StartProcessServer(const std::string& name);

    static constexpr const char* kEnvName = "TOVANEL_AIRPLAY_SIM_CONTROL";
    static constexpr size_t kMaxPayload = 16u << 20;

    SimControlServer() = default;
    SimControlServer(const SimControlServer&) = delete;
    SimControlServer& operator=(const SimControlServer&) = delete;

    // False when the name is not a plain file name or the socket cannot be made.
    bool Start(const std::string& name);
    // Any thread but the server's: wakes and joins it, removes the socket.
    void Stop();
    const std::string& Path() const { return m_listener.Path(); }

private:
    // On the listener's thread: the requests of one peer until it closes.
    static void Serve(int fd, int wake);

    platform::UserSocketListener m_listener;
};

}  // namespace zvsim

/*
 * Lets another process drive the simulated phones through a line protocol on a local socket. The
 * listener hands each connection to Serve, which reads a request, passes it to the process-wide
 * SimWorld and writes one reply before reading the next. Media requests carry raw bytes behind
 * their line, so the reader has to consume exactly the announced length to find the next request.
 * Starting and restarting the process's server goes through one lock.
 */
#include "SimControlServer.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "SimWorld.h"
#include "platform/PeerStream.h"
#include "platform/RuntimeFolder.h"

namespace zvsim {

namespace {

constexpr int kWaitMs = 20000;
constexpr size_t kMaxLine = 4096;

// The name becomes part of a socket path, so separators and a leading dot are refused: "run-1"
// passes, while "a/b", "..", an empty name and 65 characters fail.
bool PlainName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

const char* StateName(ZvSimPhoneState s) {
    switch (s) {
    case ZvSimPhoneState::Connecting: return "connecting";
    case ZvSimPhoneState::Refused: return "refused";
    case ZvSimPhoneState::Active: return "active";
    case ZvSimPhoneState::Ended: return "ended";
    default: return "unknown";
    }
}

std::string Ok(bool done) { return done ? "ok\n" : "err refused\n"; }

}  // namespace

namespace {
std::mutex g_serverLock;
SimControlServer& Server() {
    static SimControlServer server;
    return server;
}
}  // namespace

void SimControlServer::EnsureStarted() {
    // The environment is looked at once per process; a variable set after the first call has no
    // effect, and an empty value counts as unset.
    static std::once_flag once;
    std::call_once(once, [] {
        const char* name = std::getenv(kEnvName);
        if (name && *name) StartProcessServer(name);
    });
}

bool SimControlServer::StartProcessServer(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_serverLock);
    return Server().Start(name);
}

bool SimControlServer::Start(const std::string& name) {
    // Stopping comes first, so a call with a refused name still ends the previous server.
    Stop();
    if (!PlainName(name)) return false;
    const std::string dir = platform::UserRuntimeFolder();
    if (dir.empty()) return false;
    return m_listener.Start(dir + "/" + name + ".sock", &SimControlServer::Serve);
}

void SimControlServer::Stop() { m_listener.Stop(); }

void SimControlServer::Serve(int fd, int wake) {
    SimWorld& world = SimWorld::Get();
    platform::PeerReader reader(fd, wake);
    std::string line;
    while (reader.Line(line, kMaxLine)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        // This reply stays in place for an unknown verb and for arguments that do not parse.
        std::string reply = "err bad request\n";
        int id = 0;
        if (verb == "running") {
            reply = std::string("ok ") + (world.IsRunning() ? "1" : "0") + "\n";
        } else if (verb == "connect") {
            std::string key, name;
            in >> key;
            // Takes the rest of the line so that a name may contain spaces: "connect k1 My Phone"
            // gives key "k1" and name "My Phone". Without a name the key is used for both.
            std::getline(in >> std::ws, name);
            if (!key.empty()) reply = "ok " + std::to_string(world.Connect(key, name.empty() ? key : name, kWaitMs)) + "\n";
        } else if (verb == "video" || verb == "audio") {
            long long pts = 0;
            size_t length = 0;
            // The limit is checked before any payload is read: 16777216 bytes are accepted, one
            // more ends the connection.
            if (!(in >> id >> pts >> length) || length > kMaxPayload) {
                platform::PeerSendAll(fd, "err bad request\n");
                return;  // the payload cannot be skipped safely
            }
            std::vector<uint8_t> bytes;
            if (!reader.Bytes(length, bytes)) return;
            reply = Ok(verb == "video" ? world.VideoData(id, std::move(bytes), pts)
                                       : world.AudioData(id, std::move(bytes), pts));
        } else if (verb == "videosize") {
            float w = 0, h = 0;
            if (in >> id >> w >> h) reply = Ok(world.VideoSize(id, w, h));
        } else if (verb == "audioformat") {
            int channels = 0, rate = 0, type = 0;
            if (in >> id >> channels >> rate >> type) reply = Ok(world.AudioFormat(id, channels, rate, type));
        } else if (verb == "volume") {
            int percent = 0;
            if (in >> id >> percent) reply = Ok(world.Volume(id, percent));
        } else if (verb == "flush") {
            // Blocks this connection for up to 20 seconds; a timeout gives the same "err refused"
            // as an unknown id.
            if (in >> id) reply = Ok(world.Flush(id, kWaitMs));
        } else if (verb == "stop") {
            if (in >> id) reply = Ok(world.PhoneStop(id));
        } else if (verb == "state") {
            if (in >> id) reply = std::string("ok ") + StateName(world.PhoneState(id)) + "\n";
        }
        if (!platform::PeerSendAll(fd, reply)) return;
    }
}

}  // namespace zvsim

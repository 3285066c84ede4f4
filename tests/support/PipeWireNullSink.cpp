/*
 * Brings up a private PipeWire sound server in a temporary folder and reports whether its null
 * sink became the default output. The constructor checks for the programs, writes the sink's
 * configuration, then starts the session bus, pipewire and wireplumber in that order. Each step
 * that fails sets m_error and returns with m_ok still false. Env points the servers and the
 * metadata query at the same folder, which keeps them together.
 */
#include "support/PipeWireNullSink.h"

#include <filesystem>
#include <fstream>

#include "support/NetnsPair.h"
#include "support/Waits.h"

namespace testsupport {

namespace {
constexpr char kSink[] = "tovanel-null";
}

// Prefixing with the env program sets the variables for the child alone; the test's own
// environment stays as it was.
std::vector<std::string> PipeWireNullSink::Env(std::vector<std::string> argv) const {
    std::vector<std::string> full = {"env",
                                     "HOME=" + m_dir.str(),
                                     "XDG_RUNTIME_DIR=" + m_dir.str(),
                                     "XDG_CONFIG_HOME=" + m_dir.str() + "/config",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_dir.str() + "/bus"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

// The program spawned is env, which starts even when argv's program is missing; that is why the
// constructor looks for the programs beforehand.
bool PipeWireNullSink::Start(platform::SpawnedProcess& process, const std::vector<std::string>& argv) {
    if (const int err = process.SpawnTiedToParent(Env(argv), {}); err != 0) {
        m_error = argv.front() + " did not start (errno " + std::to_string(err) + ")";
        return false;
    }
    return true;
}

PipeWireNullSink::PipeWireNullSink() {
    for (const char* program : {"pipewire", "wireplumber", "dbus-daemon", "pw-metadata"}) {
        if (platform::FindProgram(program).empty()) {
            m_error = std::string(program) + " is not installed";
            return;
        }
    }
    const std::filesystem::path drops = m_dir.path() / "config" / "pipewire" / "pipewire.conf.d";
    std::filesystem::create_directories(drops);
    // The temporary stream closes the file at the end of this statement, so it is complete before
    // pipewire starts and reads it.
    std::ofstream(drops / "null-sink.conf") << "context.objects = [\n"
                                               "  { factory = adapter\n"
                                               "    args = { factory.name = support.null-audio-sink\n"
                                               "             node.name = \""
                                            << kSink
                                            << "\"\n"
                                               "             media.class = \"Audio/Sink\"\n"
                                               "             audio.position = [ FL FR ]\n"
                                               "             object.linger = true } }\n"
                                               "]\n";
    // WirePlumber, which links each new stream to the default sink, needs a session bus.
    if (!Start(m_bus, {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + m_dir.str() + "/bus"}))
        return;
    if (!WaitUntil([&] { return std::filesystem::exists(m_dir.path() / "bus"); })) {
        m_error = "the session bus did not come up";
        return;
    }
    if (!Start(m_server, {"pipewire"}) || !Start(m_sessionManager, {"wireplumber"})) return;
    // An ended server also makes the predicate true, to cut the wait short; the check after it
    // turns that result back into a failure.
    m_ok = WaitUntil([&] {
        int status = 0;
        if (m_server.WaitExit(0, &status) || m_sessionManager.WaitExit(0, &status)) return true;
        const auto r = RunProcess(Env({"pw-metadata", "-n", "default", "0", "default.audio.sink"}),
                                  std::chrono::seconds(10));
        return r.exitCode == 0 && r.output.find(kSink) != std::string::npos;
    });
    int status = 0;
    if (m_server.WaitExit(0, &status) || m_sessionManager.WaitExit(0, &status)) {
        m_ok = false;
        m_error = "pipewire or wireplumber ended at start";
    } else if (!m_ok) {
        m_error = "the null sink did not become the default within the time-out";
    }
}

PipeWireNullSink::~PipeWireNullSink() {
    int status = 0;
    // Users go before what they use: session manager, server, bus. An early return in the
    // constructor leaves some unstarted, and those are skipped.
    for (platform::SpawnedProcess* p : {&m_sessionManager, &m_server, &m_bus}) {
        if (!p->IsStarted()) continue;
        p->Kill();
        p->WaitExit(-1, &status);
    }
}

std::vector<std::string> PipeWireNullSink::Environment() const {
    return {"PIPEWIRE_RUNTIME_DIR=" + m_dir.str(), "SDL_AUDIODRIVER=pipewire"};
}

}  // namespace testsupport

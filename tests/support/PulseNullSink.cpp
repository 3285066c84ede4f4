/*
 * Runs a private PulseAudio server with a null sink, records what reaches that sink and lists the
 * streams playing on it. The constructor starts the server and keeps asking pactl to set the
 * default sink until that works. After that, StartRecording lets parec write the sink's monitor to
 * a file in the temporary folder, and RecordedPeak reads the same file, even while the recording
 * goes on.
 */
#include "support/PulseNullSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/NetnsPair.h"
#include "support/Waits.h"

namespace testsupport {

namespace {
constexpr char kSink[] = "tovanel_null";
}

// Sends a client program to this server's socket, by variables set through env for that child
// alone.
std::vector<std::string> PulseNullSink::Client(std::vector<std::string> argv) const {
    std::vector<std::string> full = {"env", "PULSE_SERVER=unix:" + Socket(), "HOME=" + m_dir.str(),
                                     "XDG_RUNTIME_DIR=" + m_dir.str()};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

PulseNullSink::PulseNullSink() {
    if (platform::FindProgram("pulseaudio").empty() || platform::FindProgram("pactl").empty()) {
        m_error = "pulseaudio or pactl is not installed";
        return;
    }
    // Anonymous clients are safe here: the socket lies in a folder only we can enter.
    const std::vector<std::string> argv = {
        "env", "HOME=" + m_dir.str(), "XDG_RUNTIME_DIR=" + m_dir.str(), "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
        "--log-target=stderr", "--log-level=error",
        "-L", "module-native-protocol-unix socket=" + Socket() + " auth-anonymous=1",
        "-L", std::string("module-null-sink sink_name=") + kSink,
        "-L", std::string("module-always-sink")};
    // With --daemonize=no the server stays the spawned process itself, so WaitExit notices its end
    // and Kill reaches it; a daemon would have detached.
    if (const int err = m_server.SpawnTiedToParent(argv, {}); err != 0) {
        m_error = "pulseaudio did not start (errno " + std::to_string(err) + ")";
        return;
    }
    m_ok = WaitUntil([&] {
        int status = 0;
        if (m_server.WaitExit(0, &status)) return true;
        // This is both set-up and readiness test: it succeeds only once the server answers and the
        // sink exists.
        return RunProcess(Client({"pactl", "set-default-sink", kSink}), std::chrono::seconds(10)).exitCode == 0;
    });
    int status = 0;
    if (m_server.WaitExit(0, &status)) {
        m_ok = false;
        m_error = "pulseaudio ended at start (status " + std::to_string(status) + ")";
    } else if (!m_ok) {
        m_error = "pulseaudio did not answer within the time-out";
    }
}

PulseNullSink::~PulseNullSink() {
    int status = 0;
    m_recorder.Kill();
    m_recorder.WaitExit(-1, &status);
    if (m_recordFd >= 0) close(m_recordFd);
    m_server.Kill();
    m_server.WaitExit(-1, &status);
}

std::vector<std::string> PulseNullSink::Environment() const {
    return {"PULSE_SERVER=unix:" + Socket(), "SDL_AUDIODRIVER=pulseaudio", "PULSE_SINK=" + std::string(kSink)};
}

bool PulseNullSink::StartRecording() {
    // A second call while recording returns true and must not go on, since O_TRUNC below would
    // empty the file being written.
    if (!m_ok || m_recorder.IsStarted()) return m_recorder.IsStarted();
    const std::string file = m_dir.str() + "/monitor.raw";
    m_recordFd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_recordFd < 0) return false;
    platform::SpawnStdio stdio;
    stdio.out = m_recordFd;
    return m_recorder.SpawnTiedToParent(Client({"parec", "-d", std::string(kSink) + ".monitor", "--raw",
                                                "--format=s16le", "--channels=2", "--rate=44100",
                                                "--latency-msec=20"}),
                                        stdio) == 0;
}

// Scans the file from its start on each call, both channels alike. Bytes 00 40 form 0x4000 =
// 16384, giving 0.5; -32768 gives 1.0. A missing file gives 0, and an odd last byte is ignored.
double PulseNullSink::RecordedPeak() const {
    std::ifstream in(m_dir.path() / "monitor.raw", std::ios::binary);
    int peak = 0;
    char bytes[2];
    while (in.read(bytes, 2)) {
        const int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak / 32768.0;
}

std::vector<std::string> PulseNullSink::SinkInputs() const {
    const auto listed = RunProcess(Client({"pactl", "list", "sink-inputs"}), std::chrono::seconds(10));
    std::vector<std::string> streams;
    std::istringstream lines(listed.output);
    std::string line, app, media;
    bool inStream = false;
    // A stream is complete only when the next header or the end of the listing comes, so flush
    // runs at both. inStream stops the first header from adding an empty entry.
    const auto flush = [&] {
        if (inStream) streams.push_back(app + " " + media);
        app.clear();
        media.clear();
    };
    while (std::getline(lines, line)) {
        const auto at = line.find_first_not_of(" \t");
        if (at == std::string::npos) continue;
        const std::string field = line.substr(at);
        if (field.rfind("Sink Input #", 0) == 0) {
            flush();
            inStream = true;
        }
        // 19 and 13 are the lengths of the two prefixes; the value is kept as printed, including
        // quotes.
        if (field.rfind("application.name = ", 0) == 0) app = field.substr(19);
        if (field.rfind("media.name = ", 0) == 0) media = field.substr(13);
    }
    flush();
    return streams;
}

}  // namespace testsupport

/*
 * Moves the mouse and types through xdotool, and runs openbox and a PulseAudio server as child
 * processes. Both classes start their server in the constructor and wait there until it answers,
 * so Ok() is settled once the object exists. A program given Environment() plays into a null sink.
 * StartRecording() writes that sink's monitor to a raw file and RecordedPeak() measures the file,
 * so recording must start before the sound of interest.
 */
#pragma once
// Stand-ins for the shared test helpers (openbox run, PulseAudio null sink,
// drags and typed text) until tests/support has them; the journey uses the
// shared ones as soon as they exist.
#include <X11/Xlib.h>
#include <unistd.h>
#include <signal.h>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "ProgramHarness.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace e2e {
inline bool DragFromTo(int x0, int y0, int x1, int y1) {
    auto run = [](std::vector<std::string> a) { return testsupport::RunProcess(a, std::chrono::seconds(30)).exitCode == 0; };
    bool ok = run({"xdotool", "mousemove", std::to_string(x0), std::to_string(y0)}) && run({"xdotool", "mousedown", "1"});
    // Ten intermediate moves make a drag the program can follow. Multiplying before dividing makes
    // the last one land exactly on the target: from 100 to 205 the steps are 110, 121, ... 205.
    for (int i = 1; i <= 10; ++i)
        ok = ok && run({"xdotool", "mousemove", std::to_string(x0 + (x1 - x0) * i / 10), std::to_string(y0 + (y1 - y0) * i / 10)});
    // The release runs first in the condition, so the button does not stay pressed for later steps
    // when a move failed.
    return run({"xdotool", "mouseup", "1"}) && ok;
}
inline bool TypeText(const std::string& t) {
    return testsupport::RunProcess({"xdotool", "type", t}, std::chrono::seconds(30)).exitCode == 0;
}
}  // namespace e2e

namespace testsupport {
class WindowManagerRun {
public:
    explicit WindowManagerRun(const std::string& display) {
        m_p.Start({"openbox"}, {"DISPLAY=" + display});
        Display* d = XOpenDisplay(display.c_str());
        Atom s = XInternAtom(d, "WM_S0", False);
        // A window manager owns the WM_S0 selection of screen 0 once it manages the screen; a
        // started process alone would not show that.
        m_ok = WaitUntil([&] { return XGetSelectionOwner(d, s) != 0; });
        XCloseDisplay(d);
    }
    bool Ok() const { return m_ok; }
    std::string Error() const { return "openbox did not start"; }
private:
    e2e::ProgramProcess m_p;
    bool m_ok = false;
};

class PulseNullSink {
public:
    PulseNullSink() {
        const std::string d = m_dir.str();
        m_env = {"PULSE_RUNTIME_PATH=" + d, "HOME=" + d, "PULSE_STATE_PATH=" + d, "XDG_RUNTIME_DIR=" + d};
        m_server = "unix:" + d + "/native";
        m_daemon.Start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                        "--load=module-null-sink sink_name=journey",
                        "--load=module-native-protocol-unix socket=" + d + "/native auth-anonymous=1"},
                       m_env);
        // The command succeeds only when the server answers and the sink is loaded, so it serves
        // as the readiness check too.
        m_ok = WaitUntil([&] {
            return RunProcess({"env", "PULSE_SERVER=" + m_server, "pactl", "set-default-sink", "journey"},
                              std::chrono::seconds(10)).exitCode == 0;
        });
    }
    ~PulseNullSink() { m_rec.reset(); }
    bool Ok() const { return m_ok; }
    std::string Error() const { return "pulseaudio did not start: " + m_daemon.Output(); }
    std::vector<std::string> Environment() const { return {"PULSE_SERVER=" + m_server, "SDL_AUDIODRIVER=pulseaudio"}; }
    bool StartRecording() {
        m_rec = std::make_unique<e2e::ProgramProcess>();
        // parec writes raw samples to a fifo-like file read here
        m_file = m_dir.path() / "rec.raw";
        // With exec, parec replaces the shell, so stopping this process stops the recorder itself.
        m_rec->Start({"sh", "-c", "exec parec -d journey.monitor --format=s16le --rate=48000 --channels=2 --raw > '" + m_file.string() + "'"},
                     {"PULSE_SERVER=" + m_server});
        return true;
    }
    // Reads the whole file anew on each call, both channels alike, and may be polled while
    // recording. A missing file counts as silence. Samples widen to int before abs, so -32768
    // gives 1.0.
    double RecordedPeak() {
        FILE* f = fopen(m_file.c_str(), "rb");
        if (!f) return 0;
        int16_t buf[4096]; size_t n; int peak = 0;
        while ((n = fread(buf, 2, 4096, f)) > 0) for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs((int)buf[i]));
        fclose(f);
        return peak / 32768.0;
    }
    std::vector<std::string> SinkInputs() {
        auto r = RunProcess({"env", "PULSE_SERVER=" + m_server, "pactl", "list", "sink-inputs"}, std::chrono::seconds(10));
        std::vector<std::string> names; size_t at = 0;
        // Skips the 19 characters of the key; the name keeps the quotes pactl prints.
        while ((at = r.output.find("application.name = ", at)) != std::string::npos) { at += 19; names.push_back(r.output.substr(at, r.output.find('\n', at) - at)); }
        // parec's own recording stream is a source output, not listed here
        return names;
    }
private:
    // Declared first, so it is destroyed after the processes that use it.
    TempDir m_dir{"pulse-shim"};
    std::vector<std::string> m_env;
    std::string m_server;
    e2e::ProgramProcess m_daemon;
    std::unique_ptr<e2e::ProgramProcess> m_rec;
    std::filesystem::path m_file;
    bool m_ok = false;
};
}  // namespace testsupport

// Memory and ending time across sessions of the whole program: the real
// binary on a private Xvfb inside a private network namespace mirrors a
// simulated cable phone (a live picture and sound) and ends the session with
// the frame's 结束投屏 button, confirmed, over and over, all by real clicks.
// Prints the program's resident memory after the first session and after the
// last (goal: within 30 MB of each other), and the ending's time from the
// click on 确认 until the frame's window is gone from the screen, with the
// time of each teardown step the program reports. The pointer rests on 确认
// before the clock starts; the time includes starting the one xdotool that
// presses the button (some 10-40 ms of it).
//   bench_session_cycles [cycles (default 20)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "e2e/xvfb/ProgramHarness.h"
#include "support/NetnsPair.h"
#include "support/Waits.h"
#include "support/XvfbServer.h"

namespace {

using Clock = std::chrono::steady_clock;

long RssKbOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Resident KiB of the process by mapping (heap, anonymous, each library), for
// telling where growth sits.
std::map<std::string, long> RssByMapping(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> kb;
    std::string line, name;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            kb[name] += std::atol(line.c_str() + 4);
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode [name]"
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode;
            fields >> range >> perms >> offset >> dev >> inode;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
            if (name.empty()) name = "[anonymous]";
        }
    }
    return kb;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5))];
}

// Resident memory once it has settled after an ending (the freed memory goes
// back within a moment): the lowest of a few samples.
long SettledRssKb(pid_t pid) {
    long low = RssKbOf(pid);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        low = std::min(low, RssKbOf(pid));
    }
    return low;
}

struct Bench {
    e2e::XServer x;
    e2e::CablePhoneRun run;
    e2e::ProgramProcess program;

    bool Find(const std::string& request, int& rx, int& ry, int& rw, int& rh) {
        return run.driver.WaitRect(request, rx, ry, rw, rh, 30000);
    }
    bool FrameGone(e2e::XWindowId frame) {
        const auto shown = x.FindWindows(e2e::CablePhoneRun::kFrameTitle, program.Pid(), true);
        return std::find(shown.begin(), shown.end(), frame) == shown.end();
    }
    // Ends the frame's session by its button, confirmed; the milliseconds from
    // the confirming click until the frame's window is gone, -1 on failure.
    double EndFrame(e2e::XWindowId frame) {
        if (!run.Click(e2e::CablePhoneRun::In("find btn_close", frame))) return -1;
        int bx = 0, by = 0, bw = 0, bh = 0;
        const bool asked = testsupport::WaitUntil([&] {
            return Find("window LAYOUTGLOBAL:XML_TIP", bx, by, bw, bh) && x.ShownAt(program.Pid(), bx, by, bw, bh);
        });
        if (!asked || !Find("find btn_ok", bx, by, bw, bh)) return -1;
        const auto over = testsupport::RunProcess(
            {"xdotool", "mousemove", std::to_string(bx + bw / 2), std::to_string(by + bh / 2)}, std::chrono::seconds(30));
        if (over.exitCode != 0) return -1;
        const auto start = Clock::now();
        if (testsupport::RunProcess({"xdotool", "click", "1"}, std::chrono::seconds(30)).exitCode != 0) return -1;
        while (!FrameGone(frame)) {
            if (Clock::now() - start > std::chrono::seconds(60)) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    e2e::XWindowId Connect() {
        const bool offered = testsupport::WaitUntil([&] { return run.driver.Ask("text btn_connect") == "ok 连接"; });
        if (!offered || !run.Click("find btn_connect")) return 0;
        const e2e::XWindowId frame = run.WaitNewFrame(x, program.Pid(), {}, 60000);
        return frame && run.FrameShowsPicture(x, frame, 60000) ? frame : 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    testsupport::XvfbServer xvfb;
    if (!xvfb.Ok()) {
        std::fprintf(stderr, "bench_session_cycles: no Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.DisplayName().c_str(), 1);
    testsupport::NetnsPair pair;
    if (!pair.Ok()) {
        std::fprintf(stderr, "bench_session_cycles: no network namespaces (%s); the program runs only inside them\n",
                     pair.Error().c_str());
        return 1;
    }
    Bench b;
    b.run.SetPhoneStream("frames=3000\ninterval_ms=40\naudio_packets=3000\nname=Galaxy S21\n");
    std::string why;
    if (!b.run.StartAndMirror(b.program, pair, b.x, why)) {
        std::fprintf(stderr, "bench_session_cycles: %s\n%s\n", why.c_str(), b.program.Output().c_str());
        return 1;
    }
    std::vector<double> endMs;
    long firstRss = 0;
    std::map<std::string, long> firstMaps;
    e2e::XWindowId frame = b.run.WaitNewFrame(b.x, b.program.Pid(), {}, 60000);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (cycle > 0 && !(frame = b.Connect())) {
            std::fprintf(stderr, "bench_session_cycles: cycle %d did not connect\n%s\n", cycle,
                         b.program.Output().c_str());
            return 1;
        }
        // A few seconds of picture and sound, as a short session.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double ms = b.EndFrame(frame);
        if (ms < 0) {
            std::fprintf(stderr, "bench_session_cycles: cycle %d did not end\n%s\n", cycle, b.program.Output().c_str());
            return 1;
        }
        endMs.push_back(ms);
        if (cycle == 0) {
            firstRss = SettledRssKb(b.program.Pid());
            firstMaps = RssByMapping(b.program.Pid());
        }
        std::fprintf(stderr, "cycle %d: ended in %.1f ms, RSS %ld KiB\n", cycle + 1, ms, RssKbOf(b.program.Pid()));
    }
    const long lastRss = SettledRssKb(b.program.Pid());
    std::vector<std::pair<long, std::string>> grown;
    for (const auto& [name, kb] : RssByMapping(b.program.Pid())) grown.emplace_back(kb - firstMaps[name], name);
    std::sort(grown.rbegin(), grown.rend());

    // The program's own report of each teardown step.
    std::map<std::string, std::vector<double>> steps;
    const std::regex stepLine("frame teardown: (.+) ([0-9]+) us");
    for (const std::string& line : b.program.Lines()) {
        std::smatch m;
        if (std::regex_search(line, m, stepLine)) steps[m[1]].push_back(std::stod(m[2]) / 1000.0);
    }
    std::printf("session cycles: %d (the simulated phone's live picture and sound, 2 s each)\n", cycles);
    std::printf("RSS after the first session: %.1f MB\n", firstRss / 1024.0);
    std::printf("RSS after %d sessions:       %.1f MB (%+.1f MB; goal within 30 MB)\n", cycles, lastRss / 1024.0,
                (lastRss - firstRss) / 1024.0);
    std::printf("ending, confirm -> frame gone: min %.1f ms, median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                Percentile(endMs, 0), Percentile(endMs, 50), Percentile(endMs, 90), Percentile(endMs, 100));
    std::printf("resident growth by mapping (largest):\n");
    for (size_t i = 0; i < grown.size() && i < 6; ++i)
        std::printf("  %+8.1f MB  %s\n", grown[i].first / 1024.0, grown[i].second.c_str());
    for (const auto& [name, ms] : steps)
        std::printf("  teardown step %-12s min %.1f ms, median %.1f ms, max %.1f ms\n", name.c_str(),
                    Percentile(ms, 0), Percentile(ms, 50), Percentile(ms, 100));

    const e2e::XWindowId main = b.x.WaitWindow("Tovanel投屏", b.program.Pid(), 30000);
    int code = -2;
    if (!main || !e2e::CloseMainWindowAndWaitExit(b.x, main, b.program, &code) || code != 0) {
        std::fprintf(stderr, "bench_session_cycles: the program did not end well (%d)\n%s\n", code,
                     b.program.Output().c_str());
        return 1;
    }
    return 0;
}

// Start-up and idle cost of the whole program: the real binary on a private
// Xvfb inside a private network namespace, started several times from
// nothing; prints the time from the start to the main window drawn on the
// screen, the program's CPU use while the main window stands idle, and once
// more with one mirror frame open showing a simulated cable phone's last
// (still) picture.
//   bench_startup [runs (default 5)] [idle seconds (default 5)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/xvfb/ProgramHarness.h"
#include "support/NetnsPair.h"
#include "support/XvfbServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of a process so far, in clock ticks.
long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    testsupport::XvfbServer xvfb;
    if (!xvfb.Ok()) {
        std::fprintf(stderr, "bench_startup: no Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.DisplayName().c_str(), 1);
    testsupport::NetnsPair pair;
    if (!pair.Ok()) {
        std::fprintf(stderr, "bench_startup: no network namespaces (%s); the program runs only inside them\n",
                     pair.Error().c_str());
        return 1;
    }
    e2e::XServer x;
    std::vector<double> shownMs, idlePercent;
    for (int run = 0; run < runs; ++run) {
        e2e::ProgramWorld world;
        e2e::ProgramProcess program;
        const auto start = Clock::now();
        if (!program.Start(pair.In("pc", {e2e::BinPath("tovanel")}), world.Environment())) return 1;
        const e2e::XWindowId main = x.WaitWindow("Tovanel投屏", program.Pid(), 60000);
        int mx = 0, my = 0, mw = 0, mh = 0;
        bool drawn = false;
        while (main && !drawn && Clock::now() - start < std::chrono::seconds(60)) {
            x.Geometry(main, mx, my, mw, mh);
            for (uint32_t p : x.Grab(mx, my, mw, mh))
                if (p != 0) {
                    drawn = true;
                    break;
                }
            if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!drawn) {
            std::fprintf(stderr, "bench_startup: the main window was not shown\n%s", program.Output().c_str());
            return 1;
        }
        shownMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Idle: after a short settle, the CPU the program used over the span.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long long before = CpuTicks(program.Pid());
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const long long after = CpuTicks(program.Pid());
        const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
        idlePercent.push_back(100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                              wall);
        x.SendDeleteWindow(main);
        int code = 0;
        program.WaitExit(60000, &code);
        std::printf("run %d: main window shown after %.0f ms, idle CPU %.2f %%\n", run + 1, shownMs.back(),
                    idlePercent.back());
    }
    std::printf("startup: median %.0f ms from start to the main window drawn (%d runs)\n", Median(shownMs), runs);
    std::printf("idle main window: median %.2f %% of one core over %d s\n", Median(idlePercent), idleSeconds);

    // One mirror frame showing the phone's last picture (the simulated phone
    // sends a few pictures, then stays connected and silent).
    {
        e2e::CablePhoneRun run;
        e2e::ProgramProcess program;
        std::string why;
        if (!run.StartAndMirror(program, pair, x, why)) {
            std::fprintf(stderr, "bench_startup: no mirror frame: %s\n%s", why.c_str(), program.Output().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long long before = CpuTicks(program.Pid());
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const long long after = CpuTicks(program.Pid());
        const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
        std::printf("idle mirror frame with a still picture: %.2f %% of one core over %d s\n",
                    100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall,
                    idleSeconds);
    }
    return 0;
}

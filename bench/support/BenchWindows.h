#pragma once
// What the benchmarks that draw into real video windows share: the toolkit
// made once on an X display, video windows placed side by side, the CPU of
// the whole process, of one thread and of the threads of one name (the
// software rasteriser's), and letting the UI thread run without waking it.
// Header only: each benchmark is one program.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/frame/SDlgPlayWnd.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SResProvider.h"
#include "uikit/soui/ThemeLoader.h"

namespace bench {

// CPU seconds of every thread of this process so far (the ended ones too).
inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the calling thread.
inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of the live threads whose name starts with prefix (clock-tick
// resolution: for windows of seconds). Mesa names its rasteriser threads
// "llvmpipe-N".
inline double NamedThreadsCpuSeconds(const std::string& prefix) {
    double ticks = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            std::string name;
            std::getline(std::ifstream(base + "/comm"), name);
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            std::string stat;
            std::getline(std::ifstream(base + "/stat"), stat);
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string field;
            // Fields after the name: state is the 3rd of the line; utime and stime the 14th and 15th.
            for (int i = 3; i <= 13 && rest >> field; ++i) {
            }
            double utime = 0, stime = 0;
            rest >> utime >> stime;
            ticks += utime + stime;
        }
        closedir(dir);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the UI thread's events for ms without waking it in between.
inline void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// The toolkit on the X display with the program's layouts; false (and a
// message) without a display.
class BenchToolkit {
public:
    bool Start(const char* program) {
        if (!std::getenv("DISPLAY")) {
            std::fprintf(stderr, "%s needs an X display: xvfb-run -s '-screen 0 2400x1100x24' %s\n", program, program);
            return false;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        EnsureQApplication();
        CQtWindowBackend::Install();
        m_app = std::make_unique<SOUI::SApplication>(L"BenchHost");
        m_provider = SOUI::CreateExeResProvider();
        m_app->AddResProvider(m_provider.get());
        return true;
    }
    ~BenchToolkit() {
        if (m_app && m_provider) m_app->RemoveResProvider(m_provider.get());
    }

private:
    std::unique_ptr<SOUI::SApplication> m_app;
    std::unique_ptr<SOUI::IResProvider> m_provider;
};

// A shown video window (lockrender on, as the setting's default) at (x, y);
// it deletes itself when its window is destroyed.
inline SDlgPlayWnd* OpenVideoWindow(int x, int y, int w, int h, int fps) {
    auto* play = new SDlgPlayWnd(true);
    play->Create(nullptr, 0, 0, x, y, w, h);
    ::ShowWindow(play->m_hWnd, SW_SHOW);
    play->SetFrameRate(fps);
    play->SetFillMode(false);
    return play;
}

}  // namespace bench

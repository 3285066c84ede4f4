#pragma once
// Shared by the shell window tests: the program's toolkit set up once per
// process with its own resources and global definitions (and, where asked,
// the web engine), a host window holding the caption and bottom parts the
// way the main window does, a recording stand-in for the desktop's opener,
// and profile values laid over the product profile for one test.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources/NamedIds.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "foundation/hooks/ThemeNames.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "shell/profile/ProductProfile.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/bases/SDlgBaseWnd.h"
#include "tests/app/ProgramToolkit.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SResProvider.h"
#include "uikit/soui/ThemeLoader.h"

#if TOVANEL_WITH_WEBVIEW
#include "uikit/web/WkeEngine.h"
#endif

namespace shelltest {

// The toolkit with the program's resources, once per process; withEngine
// also starts the web engine (only where the build has it).
inline SOUI::SApplication* ProgramUi(bool withEngine = false) {
    static std::unique_ptr<SOUI::SApplication> app;
    static std::unique_ptr<SOUI::IResProvider> program;
    static SOUI::SGlobalUiLoaders globals;
    static std::unique_ptr<SOUI::SResProviderFiles> files;
    static testsupport::TempDir dir("tovanel-shellui");
    if (app) return app.get();
#if TOVANEL_WITH_WEBVIEW
    if (withEngine) SOUI::WkePrepareProcess();
#else
    (void)withEngine;
#endif
    app = xt::StartProgramToolkit(program, globals);
    // The test host: the two parts where the main window has them.
    std::filesystem::create_directories(dir.path() / "layout");
    std::ofstream(dir.path() / "layout" / "bars") << R"(<SOUI title="bars" width="900" height="200" resize="0">
      <root colorBkgnd="#FFFFFF">
        <part name="part_caption" pos="0,0,-0,40" colorBkgnd="#1F2A44" src="LAYOUTGLOBAL:part_main_caption"/>
        <part name="part_bottom" pos="0,-40,-0,-0" src="LAYOUTGLOBAL:part_main_bottom"/>
      </root></SOUI>)";
    files = std::make_unique<SOUI::SResProviderFiles>();
    files->Init(SOUI::SStringW(dir.path().wstring().c_str()));
    app->AddResProvider(files.get());
#if TOVANEL_WITH_WEBVIEW
    if (withEngine) SOUI::WkeInit();
#endif
    return app.get();
}

// A main window stand-in: an SDlgBaseWnd with the caption and bottom parts,
// which forwards WM_COMMAND, WM_TIMER, WM_COPYDATA and user messages to them
// (registered as message receivers) and records the messages it got itself.
class BarsHost : public SOUI::SDlgBaseWnd {
public:
    BarsHost() : SOUI::SDlgBaseWnd(L"LAYOUT:bars") {}
    std::vector<UINT> closes;     // WM_CLOSE arrivals
    std::vector<WPARAM> commands;  // WM_COMMAND that no part handled

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD mapId = 0) override {
        if (mapId == 0 && msg == WM_CLOSE) {
            closes.push_back(msg);
            result = 0;
            return TRUE;
        }
        BOOL handled = SOUI::SDlgBaseWnd::ProcessWindowMessage(hWnd, msg, wp, lp, result, mapId);
        if (mapId == 0 && msg == WM_COMMAND && !handled) commands.push_back(wp);
        return handled;
    }
    SOUI::SWindow* Part(const wchar_t* name) { return FindChildByName(name); }
};

// A recording "xdg-open" first on PATH: each start records its arguments,
// one line per argument.
class FakeOpener {
public:
    FakeOpener() : m_path("PATH", m_dir.str() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
        // Each start writes its arguments to a file of its own and then names
        // it after the time it finished, so starts running at the same time
        // never mix and one after the other read back in their order.
        const auto script = m_dir.path() / "xdg-open";
        const std::string dir = Log().string();
        std::ofstream(script) << "#!/bin/sh\nout=$(mktemp '" << dir << "/start.XXXXXX') || exit 1\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                              << "mv \"$out\" '" << dir << "'/$(date +%s%N).$$.done\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::filesystem::create_directory(Log());
    }
    // The folder of the finished starts' records.
    std::filesystem::path Log() const { return m_dir.path() / "opened"; }
    // The argument lists of the finished starts, in the order they finished.
    std::vector<std::vector<std::string>> Starts() const {
        std::vector<std::filesystem::path> done;
        for (const auto& entry : std::filesystem::directory_iterator(Log()))
            if (entry.path().extension() == ".done") done.push_back(entry.path());
        std::sort(done.begin(), done.end());
        std::vector<std::vector<std::string>> starts;
        for (const auto& path : done) {
            starts.emplace_back();
            std::ifstream in(path);
            std::string line;
            while (std::getline(in, line)) starts.back().push_back(line);
        }
        return starts;
    }
    bool WaitForStarts(size_t n) {
        return testsupport::PumpUntil([&] { return Starts().size() >= n; });
    }

private:
    testsupport::TempDir m_dir{"tovanel-opener"};
    testsupport::ScopedEnv m_path;
};

// Profile values for one test; the profile goes back to its files after.
class ProfileValues {
public:
    explicit ProfileValues(const std::string& json) {
        std::ofstream(m_dir.path() / "profile.json") << json;
        ok = ProductProfile::Instance().LoadFile((m_dir.path() / "profile.json").wstring());
    }
    ~ProfileValues() { ProductProfile::Instance().LoadDefaultFiles(); }
    bool ok = false;

private:
    testsupport::TempDir m_dir{"tovanel-profile"};
};

// The first window in the tree under w (w itself included) that shows text.
inline SOUI::SWindow* FindByText(SOUI::SWindow* w, const wchar_t* text) {
    if (!w) return nullptr;
    if (w->GetWindowText() == SOUI::SStringW(text)) return w;
    for (SOUI::SWindow* c = w->GetFirstChild(); c; c = c->GetNextSibling())
        if (SOUI::SWindow* found = FindByText(c, text)) return found;
    return nullptr;
}

// Runs fn on the first turn of the modal loop about to start.
inline void InsideModal(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }

inline std::string Narrow(const std::wstring& w) { return QString::fromStdWString(w).toStdString(); }

}  // namespace shelltest

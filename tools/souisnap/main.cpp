// tovanel-souisnap [--res <folder>] [--scale <percent>|auto] <layout> <out.png>
//
// Sets the toolkit up as the program does (its own classes, the toolkit's
// system resources, the program's resources with their UI definition, named
// identifiers and global skins, styles, colours and theme styles), builds the layout <layout> ("XML_MAINWND" means
// "LAYOUT:XML_MAINWND"; "LAYOUTGLOBAL:XML_TIP" names its type), shows it at
// (0, 0) in a real window of the platform Qt runs on (under X: a native
// window; run it on an Xvfb display), waits until it is painted, grabs that
// part of the screen and saves it as a PNG.
//   --res <folder>   a resource folder searched before the program's own (test
//                    layouts); the program's global definitions still apply
//   --scale N        the toolkit's scale in percent (default 100);
//                    "auto" takes it from the window's screen DPI
// Prints "screen dpi <logical dpi> ratio <device pixel ratio>", "scale <N>" and
// "window <x> <y> <w> <h>". Exit code 0 on success.
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/resources/NamedIds.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/QtPump.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/ThemeLoader.h"

namespace {

int Usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--res <folder>] [--scale <percent>|auto] <layout> <out.png>\n", self);
    return 2;
}

// Waits for events, not for time: the ceiling only bounds a hang.
constexpr int kCeilingMs = 30000;

}  // namespace

int main(int argc, char** argv) {
    std::string resFolder, scaleArg = "100";
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--res") && i + 1 < argc) resFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) scaleArg = argv[++i];
        else rest.emplace_back(argv[i]);
    }
    if (rest.size() != 2) return Usage(argv[0]);
    int fixedScale = 0;
    if (scaleArg != "auto") {
        fixedScale = std::atoi(scaleArg.c_str());
        if (fixedScale < 50 || fixedScale > 400) return Usage(argv[0]);
    }

    DisableQtHighDpiScaling();
    QApplication qapp(argc, argv);
    CQtWindowBackend::Install();
    SOUI::SLayoutSize::setDefUnit(SOUI::SLayoutSize::dp);
    SOUI::SApplication app(L"MainClsTovanel");
    SOUI::RegisterCustomClasses(app);
    app.LoadSystemNamedResource(SOUI::CreateExeResProvider().get());
    std::unique_ptr<SOUI::IResProvider> program = SOUI::CreateExeResProvider();
    app.InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
    app.AddResProvider(program.get(), L"uidef:xml_init");
    SOUI::SGlobalUiLoaders globals;
    SOUI::LoadGlobalUiDefinitions(globals, SOUI::kExeResRoot);
    SOUI::SResProviderFiles extra;
    if (!resFolder.empty()) {
        if (!extra.Init(QString::fromLocal8Bit(resFolder.c_str()).toStdWString())) {
            std::fprintf(stderr, "no resource folder %s\n", resFolder.c_str());
            return 3;
        }
        app.AddResProvider(&extra);
    }

    std::wstring layout = QString::fromLocal8Bit(rest[0].c_str()).toStdWString();
    if (layout.find(L':') == std::wstring::npos) layout = L"LAYOUT:" + layout;
    SOUI::SHostWnd host(layout.c_str());
    if (!host.Create()) {
        std::fprintf(stderr, "layout %ls did not build\n", layout.c_str());
        return 4;
    }
    int scale = fixedScale ? fixedScale : SOUI::NormalizeScale(SOUI::GetWindowDpiScale(host.m_hWnd));
    if (scale != host.GetScale()) ::SendMessageW(host.m_hWnd, SOUI::UM_SETSCALE, scale, 0);
    ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    QWidget* w = host.GetHostWidget();
    if (!testsupport::PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, kCeilingMs)) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 5;
    }
    w->repaint();  // painted and flushed to the server before the grab reads it back
    QScreen* screen = w->screen();
    if (!screen) return 5;
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    QPixmap shot = screen->grabWindow(0, origin.x(), origin.y(), w->width(), w->height());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(rest[1].c_str()), "PNG")) return 6;
    std::printf("screen dpi %d ratio %g\n", qRound(screen->logicalDotsPerInch()), screen->devicePixelRatio());
    std::printf("scale %d\n", host.GetScale());
    std::printf("window %d %d %d %d\n", origin.x(), origin.y(), w->width(), w->height());
    ::DestroyWindow(host.m_hWnd);
    SOUI::ReleaseGlobalUiDefinitions(globals);
    app.RemoveResProvider(&extra);
    app.RemoveResProvider(program.get());
    return 0;
}

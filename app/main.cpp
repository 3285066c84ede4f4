// The program entry: brings every process-wide service up in a fixed order,
// decides whether this process is the first instance, runs the message loop
// around the main window, and releases everything in a fixed order afterwards.
// Everything runs on the process's first thread, which becomes the UI thread.
//
// Each step writes one line "Tovanel: start <step>" or "Tovanel: stop <step>"
// to the debug output (standard error), so a run's order can be read back.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/frame/CSouiRealWndHandler.h"
#include "app/main/CMainDlg.h"
#include "app/resources/NamedIds.h"
#include "app/startup/CLoadingAnimation.h"
#include "app/startup/CTestDriver.h"
#include "app/startup/SessionEndWatch.h"
#include "app/shellui/ShellLinks.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "foundation/hooks/ClipboardPort.h"
#include "foundation/net/CTcpSocket.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "foundation/window/CSingleExe.h"
#include "media/sdl/SdlProcess.h"
#include "platform/CodePage.h"
#include "platform/DebugOutput.h"
#include "platform/FreedMemory.h"
#include "platform/SessionEndSignals.h"
#include "platform/ChildEnvironment.h"
#include "platform/WinMessage.h"
#include "platform/qt/CQtClipboard.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/DesktopScale.h"
#include "platform/qt/QtAppHost.h"
#include "platform/qt/QtSystemMetrics.h"
#include "platform/qt/X11PlatformChoice.h"
#include "shell/crash/CBLLDumpCatchUpload.h"
#include "shell/crash/CCatchHelperDll.h"
#include "shell/profile/ProductProfile.h"
#include "uikit/bases/SMgrTooltip.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SLayoutSize.h"
#include "uikit/soui/SMessageBoxPort.h"
#include "uikit/soui/ThemeLoader.h"

#if TOVANEL_WITH_WEBVIEW
#include "uikit/web/WkeEngine.h"
#endif

namespace {

const wchar_t* const kWindowTitle = L"Tovanel投屏";
const wchar_t* const kHostClassName = L"MainClsTovanel";

void Step(const char* phase, const char* what) {
    OutputDebugStringA((std::string("Tovanel: ") + phase + " " + what + "\n").c_str());
}

// The single-instance guard, made before the entry runs as the design has it.
CSingleExe g_singleExe;

// A main window that has no caption bar in this build would never be shown
// (the caption bar's start-up sequence shows it): the entry ends the
// animation and shows it itself.
void ShowMainWindowWithoutCaptionBar(CMainDlg* main) {
    if (!main || main->GetCaptionBar() || ::IsWindowVisible(main->m_hWnd)) return;
    CLoadingAnimation::Instance().SendExit();
    ::ShowWindow(main->m_hWnd, SW_SHOW);
}

}  // namespace

int main(int, char** argv) {
    // Before anything: the environment the children get and the session's
    // end as a close (platform/). (The allocator is set up when the first
    // mirror window comes.)
    platform::CaptureUserEnvironment();
    platform::SessionEndSignals::Install();
    // Before any QApplication: the windows are X11's (XWayland on Wayland).
    ChooseX11Platform(argv);
    // Before any QApplication: one scaling only (the toolkit's, with the
    // desktop's scale), and the web engine's process set-up.
    TakeDesktopScaleWish();
#if TOVANEL_WITH_WEBVIEW
    SOUI::WkePrepareProcess();
    Step("start", "web engine process set-up");
#endif
    int exitCode = 0;

    // 1. Layout values without a unit are dp.
    SOUI::SLayoutSize::setDefUnit(SOUI::SLayoutSize::dp);
    Step("start", "layout unit dp");
    // 2.
    CTcpSocket::Startup();
    Step("start", "sockets");
    // 3. Crash reporting, while the process still has one thread: the
    //    catcher's reporter process is a fork of this one and carries the
    //    product profile read here.
    ProductProfile::Instance();
    auto catchHelper = std::make_unique<CCatchHelperDll>();
    auto crashUpload = std::make_unique<CBLLDumpCatchUpload>();
    if (IBLLDumpCatchMgrExport* catcher = catchHelper->GetInterface()) {
        if (IBLLDumpCatchMgr* manager = catcher->GetDumpCatchMgr()) manager->RegisterObserver(crashUpload.get());
        Step("start", "crash reporting");
    } else {
        Step("start", "crash reporting unavailable");
    }
    // 4.-5. COM and the toolkit's plug-in loader have no counterpart here.
    Step("start", "toolkit plug-ins skipped: Qt draws and decodes images");
    // 6. Programs named without a folder are found beside the program.
    std::wstring programDir;
    if (GetModuleDir(programDir) && chdir(CodePage::WideToUtf8(programDir).c_str()) == 0)
        Step("start", "current folder is the program's folder");
    // 7.
    auto toolTipFactory = std::make_unique<SOUI::ToolTipFactory>();
    Step("start", "tooltip factory");
    // 8.-9. The application: Qt's, the message layer over it, and the toolkit's.
    EnsureQApplication();
    CQtWindowBackend::Install();
    InstallQtSystemMetrics();
    auto* app = new SOUI::SApplication(kHostClassName);
    Step("start", "application");
    // 10. The program's classes, the web engine after the fourth.
    SOUI::RegisterCustomClasses(*app, [] {
#if TOVANEL_WITH_WEBVIEW
        SOUI::WkeInit();
        Step("start", "web engine");
#endif
    });
    Step("start", "custom classes");
    // 11.
    app->SetToolTipFactory(toolTipFactory.get());
    app->LoadSystemNamedResource(SOUI::CreateExeResProvider().get());
    Step("start", "system named resources");
    // 12.
    std::unique_ptr<SOUI::IResProvider> mainProvider = SOUI::CreateExeResProvider();
    app->InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
    app->AddResProvider(mainProvider.get(), L"uidef:xml_init");
    Step("start", "resources");
    // 13. The scratch folder is emptied unless a running instance holds it.
    auto* realWndHandler = new SOUI::CSouiRealWndHandler();
    app->SetRealWndHandler(realWndHandler);
    CTempDirLease scratchLease = WinUtil::ClearTempDir();
    Step("start", scratchLease.Cleared() ? "scratch folder emptied" : "scratch folder in use by another instance");
    // 14.
    SOUI::SGlobalUiLoaders globals;
    SOUI::LoadGlobalUiDefinitions(globals, SOUI::kExeResRoot);
    shellui::InstallProgramLinks(*app);
    Step("start", "global skins, styles and colours");
    // The ports the engines wait for: message box and desktop clipboard (text
    // measuring came with the application, the main window's with it).
    SOUI::InstallMessageBoxPort(true);
    auto clipboard = std::make_unique<CQtClipboard>();
    SetClipboardPort(clipboard.get());
    Step("start", "message box and clipboard");

    // 15.
    g_singleExe.SetMutexName(L"MUTEX_Tovanel");
    g_singleExe.SetWindowClass(kHostClassName);
    g_singleExe.SetWindowTitle(kWindowTitle);
    g_singleExe.SetWaitTime(3000);
    CMainDlg* main = nullptr;
    // SIGTERM and its kin close the program as its window's close does; the
    // watch lives until the very end, bounding the whole shutdown.
    std::unique_ptr<SessionEndWatch> sessionEnd;
    if (g_singleExe.Create()) {
        // 16.
        Step("start", "first instance");
        CLoadingAnimation::Instance().Start(L"loading_uires");
        Step("start", "start-up animation");
        // Only when a test asks for it: where the controls are on the screen.
        // Up before the main window's initialisation, whose first-use
        // questions (Bonjour, firewall) are modal boxes a test must find.
        CTestDriver testDriver;
        if (testDriver.StartFromEnvironment()) Step("start", "test driver");
        main = GetMainDlgWindow();
        sessionEnd = std::make_unique<SessionEndWatch>(main->m_hWnd);
        // The guard of a later start finds the window by class and title.
        ::SetWindowTextW(main->m_hWnd, kWindowTitle);
        main->SetRealWndHandler(realWndHandler);
        ::SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        ShowMainWindowWithoutCaptionBar(main);
        Step("start", "main window");
        Step("start", "message loop");
        exitCode = app->Run(main->m_hWnd);
        Step("stop", "message loop");
        testDriver.Stop();
    } else {
        // 17. The running instance has been asked to come to the front.
        Step("start", "second instance: the running one was asked to come forward");
    }

    // Shutdown.
    if (main) {
        DeleteMainDlgWindow();
        Step("stop", "main window");
    }
    SetClipboardPort(nullptr);
    clipboard.reset();
    SOUI::InstallMessageBoxPort(false);
    SOUI::ReleaseGlobalUiDefinitions(globals);
    Step("stop", "global skins, styles and colours");
    app->SetRealWndHandler(nullptr);
    delete realWndHandler;
    delete app;
    Step("stop", "application");
    mainProvider.reset();
    Step("stop", "resources");
#if TOVANEL_WITH_WEBVIEW
    SOUI::WkeShutdown();
    Step("stop", "web engine");
#endif
    // Every window is gone: SDL's video (and any sound) may end now.
    SdlProcess::Instance().Shutdown();
    Step("stop", "SDL");
    toolTipFactory.reset();
    Step("stop", "tooltip factory");
    CTcpSocket::Cleanup();
    Step("stop", "sockets");
    // The catcher library stays loaded: its signal handlers outlive this.
    crashUpload.reset();
    catchHelper.reset();
    Step("stop", "crash reporting");
    if (!main) {
        // A second instance started the web engine a moment ago; its GPU
        // thread may still be setting up in the GL driver, and running the
        // process's exit handlers under it crashes there. This process holds
        // nothing those handlers must release, so it ends here.
        std::fflush(nullptr);
        _exit(exitCode);
    }
    return exitCode;
}

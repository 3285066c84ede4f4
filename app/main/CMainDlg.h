#pragma once
// CMainDlg: the program's one main window ("LAYOUT:XML_MAINWND"): navigation
// column, header line (computer name, network, IPv4 address), the tab of four
// pages (Android, iPhone, USB help, device list), the caption and bottom bars,
// and the overlays (loading panel, first-use guide, result notice, iPhone
// service tip). It owns the three page handlers, the settings and the table of
// open mirror frames, creates every mirror frame on a page's request, routes
// window messages and events to the pages and runs the close sequence that
// ends the message loop.
//
// How other code reaches it:
// - engine code (audio output, Android control stream) through the port of
//   foundation/hooks/MainDlgPort.h: `::GetMainDlg()` returns IMainDlgPort*,
//   which this window implements once it exists;
// - windows and pages through GetMainDlgWindow() below (a different name, so
//   both can be called from the same file).
//
// Threads: everything runs on the UI thread, except where a method says
// otherwise (the port methods, IsDeviceLimitReached).
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/pages/CPageHandlerBase.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/hooks/MainDlgPort.h"
#include "foundation/ui/UserMessages.h"
#include "uikit/bases/SDlgBaseWnd.h"

class CChildProcess;
class SDlgFrame;
class SDlgPlayWnd;
class IpInterfaceMonitor;

namespace SOUI {
class CSouiRealWndHandler;
class ISCtrlPartHandler;
class SDlgTipChina;
class STabCtrl;
}  // namespace SOUI

class CMainDlg;

// The main window's frame-making half (the frame code's MirrorFrameFactory in
// the program): it answers UM_CREATE_MIRROR_WINDOWS (refusing a sixth frame
// with UM_DEVICE_LIMIT to the main window), UM_SHOW_FRAME, UM_PLAYWND_DESTROYED
// and UM_FRAME_FINISHED (left unhandled so that the pages see it too), and
// keeps the table of open frames. UI thread, except IsDeviceLimitReached.
class IMainDlgFrames {
public:
    virtual ~IMainDlgFrames() = default;
    // TRUE when the message was handled.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) = 0;
    virtual size_t Count() const = 0;
    // Any thread: five or more frames are open.
    virtual bool IsDeviceLimitReached() const = 0;
    // The device name of an open frame (empty for an unknown one).
    virtual std::wstring DeviceName(SDlgFrame* frame) = 0;
};

// The pieces the main window is assembled from: its three pages, its two
// bars, the settings dialog and the frame maker. The program's own set comes
// from MakeProgramMainDlgParts() (app/main/CMainDlgParts.cpp); tests give
// their own. Every method runs on the UI thread; a null page or bar is simply
// not there.
class IMainDlgParts {
public:
    virtual ~IMainDlgParts() = default;
    virtual std::unique_ptr<CPageHandlerBase> MakeAndroidPage(CMainDlg& main) = 0;
    virtual std::unique_ptr<CPageHandlerBase> MakeIOSPage(CMainDlg& main) = 0;
    virtual std::unique_ptr<CPageHandlerBase> MakeDevicePage(CMainDlg& main) = 0;
    virtual std::unique_ptr<SOUI::ISCtrlPartHandler> MakeCaptionBar(CMainDlg& main, SOUI::SWindow* part) = 0;
    virtual std::unique_ptr<SOUI::ISCtrlPartHandler> MakeBottomBar(CMainDlg& main, SOUI::SWindow* part) = 0;
    // Called in WM_INITDIALOG, after the real-window handler was given.
    virtual std::unique_ptr<IMainDlgFrames> MakeFrames(CMainDlg& main) = 0;

    // The Android page's start (settings, Wi-Fi listener, QR code, code).
    virtual void StartAndroidPage(CPageHandlerBase& android) = 0;
    // The iPhone page's receiver start: 0 when it started.
    virtual int StartAirPlay(CPageHandlerBase& ios) = 0;
    // Shows the settings dialog on the main window's settings, modally;
    // afterwards the pages take the new resolution and frame rate.
    virtual void RunSettingsDialog(CMainDlg& main) = 0;
    // The caption bar's close questions.
    virtual bool IsClosingForUpdate(SOUI::ISCtrlPartHandler& caption) = 0;
    virtual int QueryClose(SOUI::ISCtrlPartHandler& caption, bool force) = 0;
};

// The program's own pieces (the real pages, bars, settings dialog and frames).
std::unique_ptr<IMainDlgParts> MakeProgramMainDlgParts();
// The program's frame factory alone (for a main window whose other pieces differ).
std::unique_ptr<IMainDlgFrames> MakeProgramFrames(CMainDlg& main);

class CMainDlg : public SOUI::SDlgBaseWnd, public IMainDlgPort {
public:
    static constexpr int kWidth = 1014;
    static constexpr int kHeight = 664;
    static constexpr int kMinWidth = 856;
    static constexpr int kMinHeight = 561;
    static constexpr UINT_PTR kResultTimerId = 51;
    static constexpr UINT kResultShowMs = 3000;
    static constexpr int kResultNameMaxWidth = 300;
    static constexpr WORD kSettingsCommandId = 888;
    // How long the close sequence waits for "adb kill-server" before killing it.
    static constexpr DWORD kAdbKillServerBoundMs = 10000;
    // Windows' WM_ENDSESSION (wParam TRUE): the user's session ends, and the
    // window closes without asking (app/startup/SessionEndWatch.h posts it).
    static constexpr UINT kEndSessionMessage = 0x0016;
    // The session's end waits in these steps while the iPhone service starts
    // (the close cannot begin then).
    static constexpr UINT_PTR kEndSessionTimerId = 52;
    static constexpr UINT kEndSessionRetryMs = 100;

    explicit CMainDlg(std::unique_ptr<IMainDlgParts> parts);
    ~CMainDlg() override;

    // Called once before WM_INITDIALOG (not owned).
    void SetRealWndHandler(SOUI::CSouiRealWndHandler* handler) { m_realWndHandler = handler; }
    SOUI::CSouiRealWndHandler* GetRealWndHandler() const { return m_realWndHandler; }

    // Any thread: five or more mirror frames are open.
    bool IsDeviceLimitReached() const { return m_frames && m_frames->IsDeviceLimitReached(); }
    IMainDlgFrames* GetFrames() const { return m_frames.get(); }

    // The result notice in the middle of the window for 3000 ms: the device
    // name (cut with an ellipsis beyond 300 pixels) over the text.
    void ShowResult(const std::wstring& deviceName, const std::wstring& text);
    // The header line from the best network adapter.
    void UpdateNetworkInfo();
    // Starts the iPhone receiver and shows or hides the warning on btn_ios.
    void StartIPhoneService();
    // Asks to add the program's firewall rules when they are missing.
    void CheckFirewallRule();
    // Call after the settings changed in place (keeps the port's copies).
    void OnSettingsChanged();

    // The settings: the pages read them, the settings dialog edits them.
    MirrorSetting m_setting;

    CPageHandlerBase* GetAndroidPage() const { return m_pageAndroid.get(); }
    CPageHandlerBase* GetIOSPage() const { return m_pageIOS.get(); }
    CPageHandlerBase* GetDevicePage() const { return m_pageDevice.get(); }
    SOUI::ISCtrlPartHandler* GetCaptionBar() const { return m_caption.get(); }
    IMainDlgParts& GetParts() { return *m_parts; }
    bool IsClosing() const { return m_closing.load(); }

    // Tests and the program: where Kelprep lives and how long the close
    // sequence waits for "adb kill-server".
    void SetKelprepPath(const std::wstring& path) { m_kelprepPath = path; }
    void SetAdbKillServerBoundMs(DWORD ms) { m_adbBoundMs = ms; }
    // The firewall rule store the check reads (empty: the system's store).
    void SetFirewallStorePath(const std::string& path) { m_firewallStore = path; }

    // IMainDlgPort, any thread.
    HWND GetHwnd() override { return m_hwndCopy.load(); }
    bool IsSimulatedKeyboard() override { return m_keyboard.load(); }
    // Any thread: the setting autowifiadb as it is now (the device page's scan task).
    bool IsAutoWifiAdb() const { return m_autoWifiAdb.load(); }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    int OnCreate(CREATESTRUCTW* cs) override;
    void OnDestroy() override;

private:
    // Own message map; TRUE when the message is done.
    BOOL OwnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    BOOL OnTimer(UINT_PTR id);
    void OnInitDialog();
    void OnClose();
    // kEndSessionMessage: the user's session ends (SIGTERM, SIGINT, SIGHUP): the
    // close sequence without questions; open questions count as declined.
    void OnEndSession();
    // The close sequence's start, once it is decided: "程序关闭中" and the closing thread.
    void StartClosing();
    void OnSize(WPARAM type);
    void OnAudioInitFailed();
    void OnDisconnectText(const std::wstring* reason, SDlgFrame* frame);
    BOOL OnCommand(WPARAM wp, LPARAM lp);
    void OnNavigate(SOUI::SWindow* button);
    void MarkNavigation(SOUI::SWindow* button, bool current);
    void OnGuideInstalled();
    void RestoreIPhoneDriver();
    void RestoreWaitThread();
    void ClosingThread();
    void StopPageAndWait(CPageHandlerBase* page);
    void ReleaseElements();

    std::unique_ptr<IMainDlgParts> m_parts;
    bool m_initialised = false;
    SOUI::SWindow* m_partCaption = nullptr;
    SOUI::SWindow* m_partBottom = nullptr;
    std::unique_ptr<SOUI::ISCtrlPartHandler> m_caption;
    std::unique_ptr<SOUI::ISCtrlPartHandler> m_bottom;
    SOUI::STabCtrl* m_tabHome = nullptr;
    std::unique_ptr<std::thread> m_closingThread;
    std::atomic<bool> m_closing{false};
    bool m_endSessionPending = false;
    std::unique_ptr<CPageHandlerBase> m_pageAndroid;
    std::unique_ptr<CPageHandlerBase> m_pageIOS;
    std::unique_ptr<CPageHandlerBase> m_pageDevice;
    SOUI::CSouiRealWndHandler* m_realWndHandler = nullptr;
    SOUI::SWindow* m_loading = nullptr;
    SOUI::SWindow* m_currentNav = nullptr;
    SOUI::SWindow* m_txtDevice = nullptr;
    SOUI::SDlgTipChina* m_audioFailBox = nullptr;
    std::unique_ptr<IpInterfaceMonitor> m_ipMonitor;
    std::unique_ptr<IMainDlgFrames> m_frames;
    std::unique_ptr<CChildProcess> m_restoreProcess;
    std::unique_ptr<std::thread> m_restoreThread;

    std::wstring m_kelprepPath;
    std::string m_firewallStore;
    DWORD m_adbBoundMs = kAdbKillServerBoundMs;
    std::atomic<HWND> m_hwndCopy{nullptr};
    std::atomic<bool> m_keyboard{false};
    std::atomic<bool> m_autoWifiAdb{true};
};

// The process's one main window for windows and pages: made on first use
// (hidden, no parent, at 0,0 with size 0,0, with the program's parts), its
// handle made the UI-thread dispatcher window and installed as the engines'
// port. Later calls return the same object. UI thread.
CMainDlg* GetMainDlgWindow();
// Deletes the window made by GetMainDlgWindow (after the message loop) and
// takes the port away again.
void DeleteMainDlgWindow();

// The setup helper beside the program ("kelprep").
std::wstring GetKelprepPath();

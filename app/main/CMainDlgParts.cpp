// The program's own pieces of the main window: its pages, bars, settings
// dialog and frame factory. A piece whose class is not part of the program
// yet answers null, and the main window runs without it.
#include "app/frame/MirrorFrameFactory.h"
#include "app/frame/SDlgFrame.h"
#include "app/main/CMainDlg.h"
#include "app/pages/ProgramPageMainWindow.h"
#include "app/pages/SDlgFrameOps.h"
#include "app/pages/SPageAndroid.h"
#include "app/pages/SPageDevice.h"
#include "app/pages/SPageIOS.h"
#include "app/settingdlg/SDlgSetting.h"
#include "app/shellui/SPartBottom.h"
#include "app/shellui/SPartCaption.h"
#include "uikit/controls/SCtrlPart.h"

namespace {

// The frame code's factory behind the main window's frame messages.
class FactoryFrames : public IMainDlgFrames {
public:
    // The window handle and the real-window handler are read here, once, so both must be set on
    // the main window before this object is made. The settings go in by address, not as a copy.
    explicit FactoryFrames(CMainDlg& main) : m_factory(main.m_hWnd, &main.m_setting, main.GetRealWndHandler()) {}
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        return m_factory.ProcessWindowMessage(hWnd, msg, wp, lp, result);
    }
    size_t Count() const override { return m_factory.Frames().Count(); }
    bool IsDeviceLimitReached() const override { return m_factory.IsDeviceLimitReached(); }
    // The pointer is looked up in the frame table before it is dereferenced, so a pointer the
    // table doesn't hold gives an empty name instead of an access to a frame that may be gone.
    std::wstring DeviceName(SDlgFrame* frame) override {
        return m_factory.Frames().Contains(frame) ? frame->GetDeviceName() : std::wstring();
    }

private:
    MirrorFrameFactory m_factory;
};

// What the device page asks of the main window.
class MainDevicePageHost : public IDevicePageHost {
public:
    // Keeps a reference, so the main window must outlive this host.
    explicit MainDevicePageHost(CMainDlg& main) : m_main(main) {}
    HWND GetHwnd() override { return m_main.m_hWnd; }
    SOUI::SWindow* FindMainChild(const wchar_t* name) override { return m_main.FindChildByName(name); }
    // Goes through the main window's atomic copy instead of m_setting, because the device page's
    // scan task may ask from another thread.
    bool IsAutoWifiAdb() override { return m_main.IsAutoWifiAdb(); }
    // Read from the live settings at each call, so an edit shows at the next call without a
    // notice. The field is not atomic, which keeps this and the two methods below on the UI
    // thread.
    int ResolutionIndex() override { return m_main.m_setting.resoulution; }
    int FrameRateIndex() override { return m_main.m_setting.framenum; }
    void ResolutionSize(int& width, int& height) override {
        const MirrorSetting::Size size = m_main.m_setting.ResolutionSize();
        width = size.width;
        height = size.height;
    }
    // Does nothing when there is no caption bar or it is of another class, since the cast then
    // gives null.
    void ShowFeedbackDlg() override {
        if (auto* caption = dynamic_cast<SPartCaption*>(m_main.GetCaptionBar())) caption->ShowFeedbackDlg();
    }

private:
    CMainDlg& m_main;
};

// Besides making the pieces, this object owns the helpers that the pages hold by plain pointer, so
// one object serves one main window.
class ProgramMainDlgParts : public IMainDlgParts {
public:
    std::unique_ptr<CPageHandlerBase> MakeAndroidPage(CMainDlg& main) override {
        auto page = std::make_unique<SPageAndroid>();
        page->SetMainWindow(PageWindow(main));
        return page;
    }
    std::unique_ptr<CPageHandlerBase> MakeIOSPage(CMainDlg& main) override {
        auto page = std::make_unique<SPageIOS>();
        page->SetMainWindow(PageWindow(main));
        return page;
    }
    // The host and the frame operations must exist before the page, which gets plain pointers to
    // both. The window handle is read now, so the window must already be created. A second call
    // would replace both helpers and leave the first page's pointers dangling.
    std::unique_ptr<CPageHandlerBase> MakeDevicePage(CMainDlg& main) override {
        m_deviceHost = std::make_unique<MainDevicePageHost>(main);
        m_frameOps = std::make_unique<SDlgFrameOps>(main.m_hWnd);
        return std::make_unique<SPageDevice>(m_deviceHost.get(), m_frameOps.get());
    }
    std::unique_ptr<SOUI::ISCtrlPartHandler> MakeCaptionBar(CMainDlg& main, SOUI::SWindow* part) override {
        return std::make_unique<SPartCaption>(&main, part);
    }
    std::unique_ptr<SOUI::ISCtrlPartHandler> MakeBottomBar(CMainDlg& main, SOUI::SWindow* part) override {
        return std::make_unique<SPartBottom>(&main, part);
    }
    std::unique_ptr<IMainDlgFrames> MakeFrames(CMainDlg& main) override { return MakeProgramFrames(main); }
    void StartAndroidPage(CPageHandlerBase& page) override {
        if (auto* android = dynamic_cast<SPageAndroid*>(&page)) android->Start();
    }
    // A page of another class answers 0, the same value as a successful start, so the caller sees
    // no failure.
    int StartAirPlay(CPageHandlerBase& page) override {
        auto* ios = dynamic_cast<SPageIOS*>(&page);
        return ios ? ios->StartAirPlay() : 0;
    }
    // The dialog is modal, so the lines after it run with the edited settings. A missing page is
    // skipped, because dynamic_cast of a null pointer gives null.
    void RunSettingsDialog(CMainDlg& main) override {
        // Saved when the dialog closes, so a later crash keeps the choices.
        RunSettingDialog(main.m_setting, main.m_hWnd);
        // The receiver takes the new resolution, the Wi-Fi link the new size and rate.
        if (auto* ios = dynamic_cast<SPageIOS*>(main.GetIOSPage())) ios->ApplyMirrorSettings();
        if (auto* android = dynamic_cast<SPageAndroid*>(main.GetAndroidPage())) android->ApplySettings();
    }
    bool IsClosingForUpdate(SOUI::ISCtrlPartHandler& caption) override {
        auto* bar = dynamic_cast<SPartCaption*>(&caption);
        return bar && bar->IsClosingForUpdate();
    }
    // For a caption bar of another class the answer is 1 and no question is shown.
    int QueryClose(SOUI::ISCtrlPartHandler& caption, bool ask) override {
        auto* bar = dynamic_cast<SPartCaption*>(&caption);
        return bar ? bar->QueryClose(ask) : 1;
    }

private:
    // Made on the first call and then shared by the Android and iPhone pages; later calls ignore
    // their argument. The callbacks hold a pointer to the main window and query it when invoked,
    // so they give its current handle and device-limit state, not those from the time of making.
    IPageMainWindow* PageWindow(CMainDlg& main) {
        if (!m_pageWindow) {
            CMainDlg* m = &main;
            m_pageWindow = std::make_unique<ProgramPageMainWindow>(
                [m] { return m->GetHwnd(); }, &main.m_setting, [m] { return m->IsDeviceLimitReached(); },
                [m] { m->StartIPhoneService(); });
        }
        return m_pageWindow.get();
    }

    // Outlive the pages (the parts are the main window's first member).
    std::unique_ptr<ProgramPageMainWindow> m_pageWindow;
    std::unique_ptr<MainDevicePageHost> m_deviceHost;
    std::unique_ptr<SDlgFrameOps> m_frameOps;
};

}  // namespace

std::unique_ptr<IMainDlgParts> MakeProgramMainDlgParts() { return std::make_unique<ProgramMainDlgParts>(); }

std::unique_ptr<IMainDlgFrames> MakeProgramFrames(CMainDlg& main) { return std::make_unique<FactoryFrames>(main); }

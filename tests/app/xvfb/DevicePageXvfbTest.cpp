// The device page in a main window on the test's X server, with the real
// mirror frame factory and frames: a click on an Android phone's row mirrors
// the simulated phone (its picture read back from the screen), "断开" ends
// the session and the frame; and the list's rows as drawn.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "PlayWndHarness.h"
#include "android/usb/USBServerManager.h"
#include "app/frame/MirrorFrameFactory.h"
#include "app/frame/SDlgFrame.h"
#include "app/frame/SDlgPlayWnd.h"
#include "app/frame/VideoSurfaceWidget.h"
#include "app/pages/SDlgFrameOps.h"
#include "app/pages/SPageDevice.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/hooks/MainDlgPort.h"
#include "support/CiPolicy.h"
#include "support/FakeAdbFolder.h"
#include "support/FakeSystemctl.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/BasesTestSupport.h"
#include "uikit/ListTestSupport.h"
#include "uikit/soui/SListView.h"
#include "uikit/soui/SResProvider.h"

// SDL keeps per-thread data for the session's receive threads, which SDL did
// not create and so never frees; that is SDL's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

namespace {

using namespace SOUI;
using testsupport::PumpUntil;

constexpr char kSerial[] = "R58M123ABC";
const std::string kServerBytes = "PK\x03\x04 a stand-in for the server package";

// The frames' operations, with the server package taken from the test's folder.
class TestFrameOps : public SDlgFrameOps {
public:
    TestFrameOps(HWND main, std::wstring programDir) : SDlgFrameOps(main), m_programDir(std::move(programDir)) {}
    void StartAndroidUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& serial, int maxSize,
                         int height) override {
        if (Android::USBServerManager* server = frame->CreateUsbServer(name)) server->SetProgramDir(m_programDir);
        SDlgFrameOps::StartAndroidUsb(frame, name, serial, maxSize, height);
    }

private:
    std::wstring m_programDir;
};

// The main window: the frame factory first, then the device page.
class MainWnd : public SHostWnd, public IDevicePageHost, public IMainDlgPort {
public:
    MainWnd() : SHostWnd(L"LAYOUT:e2e_main") {
        settings.knowtip = 3;  // no move tip
        settings.adbcontrol = false;
    }
    ~MainWnd() override {
        page.reset();
        SetMainDlgPort(nullptr);
    }
    bool Open(const std::wstring& programDir) {
        if (!Create(nullptr, WS_VISIBLE, 0, 0, 0, 560, 460)) return false;
        SetMainDlgPort(this);
        factory = std::make_unique<MirrorFrameFactory>(m_hWnd, &settings, xt::Handler());
        ops = std::make_unique<TestFrameOps>(m_hWnd, programDir);
        page = std::make_unique<SPageDevice>(this, ops.get());
        page->SetUsbMuxdPort(0);
        page->Init(FindChildByName(L"page_device"));
        return true;
    }

    HWND GetHwnd() override { return m_hWnd; }
    bool IsSimulatedKeyboard() override { return false; }
    SWindow* FindMainChild(const wchar_t* name) override { return FindChildByName(name); }
    bool IsAutoWifiAdb() override { return false; }
    int ResolutionIndex() override { return settings.resoulution; }
    int FrameRateIndex() override { return settings.framenum; }
    void ResolutionSize(int& width, int& height) override {
        const MirrorSetting::Size s = settings.ResolutionSize();
        width = s.width;
        height = s.height;
    }
    void ShowFeedbackDlg() override {}

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override {
        if (dwMsgMapID == 0 && factory && factory->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))
            return TRUE;
        if (page && page->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }

    MirrorSetting settings;
    std::unique_ptr<MirrorFrameFactory> factory;
    std::unique_ptr<TestFrameOps> ops;
    std::unique_ptr<SPageDevice> page;

protected:
    BOOL _HandleEvent(EventArgs* evt) override { return page && page->OnEvent(evt) ? TRUE : FALSE; }
};

class DevicePageXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
        std::filesystem::create_directories(m_layouts.path() / "layout");
        std::ofstream(m_layouts.path() / "layout" / "e2e_main") << R"(<SOUI title="main" width="560" height="460" resize="0">
  <root>
    <window name="page_device" pos="0,0,-0,360"><include src="LAYOUT:page_device"/></window>
    <link name="link_installdev" pos="10,370,@200,@20" text="-"/>
    <button name="btn_checkdevice" pos="10,400,@160,@24" text="-"/>
    <button name="btn_restoreitunes" pos="200,400,@160,@24" text="还原iTunes驱动"/>
  </root></SOUI>)";
        ASSERT_TRUE(m_provider.Init(SStringW(m_layouts.path().wstring())));
        xt::App()->AddResProvider(&m_provider);
        // The program's skins and classes (the rows' icons and buttons).
        xt::App()->InitUiDef(L"uidef:xml_init");
        m_systemctl.SetUnit("usbmuxd.service", "LoadState=loaded\nActiveState=active\nSubState=running\n");
        m_adb.SetDevices(std::string(kSerial) + "\tdevice\n");
        m_adb.SetProp(kSerial, "ro.product.brand", "samsung\n");
        m_adb.SetProp(kSerial, "ro.product.model", "Galaxy S21\n");
        m_adb.Write("server.expected", kServerBytes);
        m_adb.Write("server.conf", "frames=8\naudio_packets=6\nname=Galaxy S21\n");
        std::filesystem::create_directories(m_program.path() / "scrcpy");
        std::ofstream(m_program.path() / "scrcpy" / "scrcpy-server-release.apk", std::ios::binary) << kServerBytes;
    }
    void TearDown() override {
        main.reset();
        PumpUntil([] { return false; }, 20);
        xt::App()->RemoveResProvider(&m_provider);
    }

    DeviceAdapter& Adapter() { return *main->page->GetAdapter(); }
    SListView* List() { return main->FindChildByName2<SListView>(L"lv_devicelist"); }
    void ClickConnect(int row) {
        const CRect rc = List()->GetItemRect(row);
        const CPoint at(rc.left + 446, rc.top + 24);
        lt::MoveFree(List(), at);
        lt::Press(List(), at);
        lt::Release(List(), at);
    }

    testsupport::TempDir m_home{"e2e-home"};
    testsupport::ScopedEnv m_xdg{"XDG_DATA_HOME", m_home.str()};
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", "dummy"};
    testsupport::TempDir m_layouts{"e2e-layouts"};
    testsupport::TempDir m_program{"e2e-program"};
    testsupport::TempDir m_sysfs{"e2e-sysfs"};
    testsupport::ScopedEnv m_sysfsEnv{"TOVANEL_USB_SYSFS", m_sysfs.str()};
    SResProviderFiles m_provider;
    testsupport::FakeAdbFolder m_adb;
    testsupport::FakeSystemctl m_systemctl;
    std::unique_ptr<MainWnd> main;
};

// Pixels of clear colour: the phone's picture has them, the frame's own
// pages (white, grey text, black) have none.
int ColourfulPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y).hsvSaturation() > 80 ? 1 : 0;
    return n;
}

TEST_F(DevicePageXvfb, ClickingAnAndroidRowMirrorsThePhoneAndDisconnectEndsIt) {
    main = std::make_unique<MainWnd>();
    ASSERT_TRUE(main->Open(m_program.path().wstring()));
    ASSERT_TRUE(PumpUntil([&] { return Adapter().GetCount() == 1 && !main->page->IsScanPending(); }));
    EXPECT_EQ(Adapter().ItemAt(0)->name, L"samsung Galaxy S21");

    // The row as drawn: the USB icon and the blue connect button.
    const QImage rows = xt::Grab(main->GetHostWidget());
    const CRect row = List()->GetItemRect(0);
    ASSERT_FALSE(rows.isNull());
    if (const char* dir = std::getenv("XT_DUMP")) rows.save(QString("%1/device-page-rows.png").arg(dir));
    EXPECT_TRUE(xt::Near(rows.pixelColor(row.left + 40, row.top + 24), QColor(0x2F, 0x80, 0xED), 24));
    EXPECT_TRUE(xt::Near(rows.pixelColor(row.left + 412, row.top + 12), QColor(0x2F, 0x80, 0xED), 24));

    ClickConnect(0);
    ASSERT_TRUE(PumpUntil([&] { return Adapter().ItemAt(0)->state == DeviceListItem::kRunning; }, 60000));
    auto* frame = reinterpret_cast<SDlgFrame*>(Adapter().ItemAt(0)->frame);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsConnected());
    // The phone's picture on the screen: most of the video area in colour.
    QWidget* surface = frame->GetPlayWnd()->GetSurface();
    QImage picture;
    EXPECT_TRUE(PumpUntil(
        [&] {
            picture = xt::Grab(surface);
            return !picture.isNull() && ColourfulPixels(picture) > picture.width() * picture.height() / 3;
        },
        60000));
    if (const char* dir = std::getenv("XT_DUMP")) picture.save(QString("%1/device-page-mirror.png").arg(dir));

    // The button now reads "断开": pressing it closes the frame (after the
    // frame's own question, answered yes); the row goes back to idle.
    EXPECT_EQ(std::wstring(List()->GetItemPanel(0)->FindChildByName(L"btn_connect")->GetWindowText()), L"断开");
    tk::ScriptedBoxes boxes(main->m_hWnd, {1});
    ClickConnect(0);
    ASSERT_TRUE(PumpUntil([&] { return main->page->IsStopped(); }, 60000));
    EXPECT_EQ(Adapter().ItemAt(0)->state, DeviceListItem::kIdle);
    EXPECT_EQ(Adapter().ItemAt(0)->frame, nullptr);
    EXPECT_EQ(main->factory->Frames().Count(), 0u);
}

}  // namespace

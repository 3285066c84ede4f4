// The device page in a main window on the test's X server, with the real
// mirror frame factory and frames: a click on an Android phone's row mirrors
// the simulated phone (its picture read back from the screen), "断开" ends
// the session and the frame; and the list's rows as drawn.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../DevicePageHarness.h"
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
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SListView.h"
#include "uikit/soui/SResProvider.h"

// SDL keeps per-thread data for the session's receive threads, which SDL did
// not create and so never frees; that is SDL's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

namespace {

using namespace SOUI;
using testsupport::PumpFor;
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
    bool Open(const std::wstring& programDir, uint16_t usbmuxdPort = 0, const std::wstring& kelprep = L"") {
        if (!Create(nullptr, WS_VISIBLE, 0, 0, 0, 560, 460)) return false;
        SetMainDlgPort(this);
        factory = std::make_unique<MirrorFrameFactory>(m_hWnd, &settings, xt::Handler());
        ops = std::make_unique<TestFrameOps>(m_hWnd, programDir);
        page = std::make_unique<SPageDevice>(this, ops.get());
        page->SetUsbMuxdPort(usbmuxdPort);
        if (!kelprep.empty()) page->SetKelprepPath(kelprep);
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
        std::ofstream(m_layouts.path() / "layout" / "e2e_main") << devpage::kMainLayout;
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
    void ClickConnect(int row) { devpage::ClickConnect(List(), row); }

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

    // The row as drawn (once the X server shows it): the USB icon and the blue connect button.
    const CRect row = List()->GetItemRect(0);
    QImage rows;
    EXPECT_TRUE(PumpUntil([&] {
        rows = xt::Grab(main->GetHostWidget());
        return !rows.isNull() && xt::Near(rows.pixelColor(row.left + 40, row.top + 24), QColor(0x2F, 0x80, 0xED), 24) &&
               xt::Near(rows.pixelColor(row.left + 412, row.top + 12), QColor(0x2F, 0x80, 0xED), 24);
    }));
    if (const char* dir = std::getenv("XT_DUMP")) rows.save(QString("%1/device-page-rows.png").arg(dir));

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

// Answers each message box as it comes up, after reading its lines and
// grabbing it from the screen once it shows its text.
class LookedAtBoxes {
public:
    explicit LookedAtBoxes(int answer) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto* box = dynamic_cast<SDlgTipChina*>(SHostWnd::FromHwnd(CMgrModalStack::Instance()->GetTopWindow()));
            if (!box || !box->IsModalRunning() || box->m_hWnd == m_last) return;
            const QImage img = xt::Grab(box->GetHostWidget());
            if (img.isNull() || DarkPixels(img) < 50) return;  // not drawn yet
            m_last = box->m_hWnd;
            std::vector<std::wstring> lines;
            for (const auto& line : box->GetLines()) lines.push_back(line.c_str());
            shown.push_back(lines);
            box->EndDialog(answer);
        });
        m_timer.start(20);
    }
    static int DarkPixels(const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 100 ? 1 : 0;
        return n;
    }
    std::vector<std::vector<std::wstring>> shown;

private:
    QTimer m_timer;
    HWND m_last = nullptr;
};

TEST_F(DevicePageXvfb, AForeignListenerOnTheUsbmuxdPortIsShownAndLeftAlive) {
    devpage::ForeignListener listener;
    ASSERT_TRUE(listener.Alive());
    LookedAtBoxes boxes(1);
    main = std::make_unique<MainWnd>();
    ASSERT_TRUE(main->Open(m_program.path().wstring(), listener.port));
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 1; }));
    ASSERT_EQ(boxes.shown[0].size(), 2u);
    EXPECT_NE(boxes.shown[0][0].find(std::to_wstring(listener.port)), std::wstring::npos);
    EXPECT_NE(boxes.shown[0][1].find(L"进程" + std::to_wstring(listener.pid)), std::wstring::npos);
    EXPECT_TRUE(listener.Alive());
}

TEST_F(DevicePageXvfb, AFailingOrHungSetupHelperIsShownAndCutOff) {
    // An iPhone without its access rule, and a helper that fails, then one that hangs.
    const std::string udid = devpage::kUdid;
    const auto dev = m_sysfs.path() / "1-3";
    std::filesystem::create_directories(dev);
    for (const auto& [file, text] : std::vector<std::pair<const char*, std::string>>{
             {"idVendor", "05ac"}, {"idProduct", "12a8"}, {"bcdDevice", "0100"}, {"bDeviceClass", "00"},
             {"busnum", "1"}, {"devnum", "5"}, {"serial", udid}})
        std::ofstream(dev / file) << text << "\n";
    testsupport::TempDir rules{"e2e-rules"};
    testsupport::ScopedEnv rulesEnv{"TOVANEL_UDEV_RULES_DIR", rules.str()};
    testsupport::ScopedEnv muxEnv{"USBMUXD_SOCKET_ADDRESS", "UNIX:" + rules.str() + "/no-usbmuxd"};
    const auto helper = m_program.path() / "kelprep";
    const auto state = m_program.path() / "hang";
    const auto pidFile = m_program.path() / "helper.pid";
    std::ofstream(helper) << "#!/bin/sh\nif [ -f " << state.string() << " ]; then echo $$ > " << pidFile.string()
                          << "; exec sleep 600; fi\nexit 1\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);

    m_adb.SetDevices("");
    main = std::make_unique<MainWnd>();
    ASSERT_TRUE(main->Open(m_program.path().wstring(), 0, helper.wstring()));
    ASSERT_TRUE(PumpUntil([&] { return Adapter().GetCount() == 1 && !main->page->IsScanPending(); }));
    ASSERT_TRUE(Adapter().ItemAt(0)->iPhone);
    ASSERT_TRUE(Adapter().ItemAt(0)->driverMissing);
    {
        LookedAtBoxes boxes(1);  // install: yes; then the result
        ClickConnect(0);
        ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2; }));
        EXPECT_EQ(boxes.shown[1], std::vector<std::wstring>{SPageDevice::kDriverInstallFailedText});
    }
    // A helper that hangs: closing the page cuts it off and nothing more shows.
    std::ofstream(state) << "";
    LookedAtBoxes boxes(1);
    ClickConnect(0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 1; }));
    pid_t hung = 0;
    ASSERT_TRUE(PumpUntil([&] {
        std::ifstream in(pidFile);
        return static_cast<bool>(in >> hung);
    }));
    EXPECT_EQ(kill(hung, 0), 0);
    main->page->Stop();
    main->page.reset();  // returns within the job's poll step
    EXPECT_NE(kill(hung, 0), 0) << "the helper was ended and reaped";
    PumpFor(100);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

}  // namespace

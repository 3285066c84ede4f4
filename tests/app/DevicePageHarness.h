#pragma once
// The device page in a small main window of the tests' own: the page's real
// layout inside a window that answers UM_CREATE_MIRROR_WINDOWS with frame
// stand-ins (windows that record the messages they get and the calls the
// page makes on them), passes every other message and event to the page,
// and holds the USB page's three controls. With the program's resources,
// a fake adb, a fake sysfs with its rules and device folders, a fake
// systemctl and a recording setup helper. Also a foreign listener for the
// usbmuxd port, and the list's clicks, which the page's window tests share.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/pages/SPageDevice.h"
#include "foundation/text/StringConvert.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "shell/statistics/FrameUsageRecord.h"
#include "support/FakeAdbFolder.h"
#include "support/FakeSystemctl.h"
#include "support/FakeUsbTree.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/BasesTestSupport.h"
#include "uikit/ListTestSupport.h"
#include "uikit/soui/SListView.h"
#include "uikit/soui/ThemeLoader.h"

namespace devpage {

using namespace SOUI;

// A mirror frame stand-in: a window that keeps the close messages it gets.
class TestFrame : public SHostWnd {
public:
    TestFrame() : SHostWnd(L"LAYOUT:test_frame") {}
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override {
        if (dwMsgMapID == 0 && (uMsg == WM_CLOSE || uMsg == UM_CLOSE_FRAME)) {
            received.push_back(uMsg);
            lResult = 0;
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    std::vector<UINT> received;
    std::vector<std::string> calls;  // what the page did with the frame, in order
    bool connected = false;
    bool iPhone = false;
    FrameUsageRecord usage;
};

inline TestFrame* AsTest(SDlgFrame* f) { return reinterpret_cast<TestFrame*>(f); }
inline SDlgFrame* AsFrame(TestFrame* f) { return reinterpret_cast<SDlgFrame*>(f); }

class TestFrames : public IDeviceFrameOps {
public:
    HWND FrameHwnd(SDlgFrame* f) override { return AsTest(f)->m_hWnd; }
    void StartAndroidUsb(SDlgFrame* f, const std::wstring& name, const std::wstring& serial, int maxSize,
                         int height) override {
        AsTest(f)->calls.push_back("android " + Unicode2Utf8Str(name) + "|" + Unicode2Utf8Str(serial) + "|" +
                                   std::to_string(maxSize) + "x" + std::to_string(height));
    }
    void StartQuickTime(SDlgFrame* f, const std::wstring& name, const std::wstring& udid) override {
        AsTest(f)->iPhone = true;
        AsTest(f)->calls.push_back("quicktime " + Unicode2Utf8Str(name) + "|" + Unicode2Utf8Str(udid));
    }
    void ShowFrame(SDlgFrame* f, bool centre) override { AsTest(f)->calls.push_back(centre ? "show centred" : "show"); }
    void SetFrameRate(SDlgFrame* f, int fps) override { AsTest(f)->calls.push_back("rate " + std::to_string(fps)); }
    bool IsConnected(SDlgFrame* f) override { return AsTest(f)->connected; }
    bool IsIPhone(SDlgFrame* f) override { return AsTest(f)->iPhone; }
    const FrameUsageRecord* Usage(SDlgFrame* f) override { return &AsTest(f)->usage; }
    void Close(SDlgFrame* f) override { AsTest(f)->calls.push_back("close"); }
    void Destroy(SDlgFrame* f, SDlgPlayWnd*) override {
        destroyed.push_back(AsTest(f));
        AsTest(f)->calls.push_back("destroy");
    }
    std::vector<TestFrame*> destroyed;
};

// The test's main window.
class TestMainWnd : public SHostWnd, public IDevicePageHost {
public:
    TestMainWnd() : SHostWnd(L"LAYOUT:test_main") {}
    ~TestMainWnd() override { page.reset(); }

    HWND GetHwnd() override { return m_hWnd; }
    SWindow* FindMainChild(const wchar_t* name) override { return FindChildByName(name); }
    bool IsAutoWifiAdb() override { return autoWifiAdb; }
    int ResolutionIndex() override { return 1; }
    int FrameRateIndex() override { return 2; }
    void ResolutionSize(int& width, int& height) override {
        width = 1280;
        height = 720;
    }
    void ShowFeedbackDlg() override { ++feedbackShown; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override {
        if (dwMsgMapID == 0 && uMsg == UM_CREATE_MIRROR_WINDOWS) {
            ++framesAsked;
            if (!refuseFrames) {
                auto frame = std::make_unique<TestFrame>();
                frame->Create(nullptr, 0, 0, 0, 0, 60, 40);
                *reinterpret_cast<SDlgPlayWnd**>(wParam) = reinterpret_cast<SDlgPlayWnd*>(frame.get());
                *reinterpret_cast<SDlgFrame**>(lParam) = AsFrame(frame.get());
                frames.push_back(std::move(frame));
            }
            lResult = 0;
            return TRUE;
        }
        if (dwMsgMapID == 0 && uMsg == UM_SHOW_FRAME)
            showFrame.push_back({reinterpret_cast<TestFrame*>(wParam), static_cast<int>(lParam)});
        if (dwMsgMapID == 0 && uMsg == UM_CONNECT_USB_DEVICE) ++connectClicks;
        if (page && page->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }

    std::unique_ptr<SPageDevice> page;
    TestFrames frameOps;
    std::vector<std::unique_ptr<TestFrame>> frames;
    std::vector<std::pair<TestFrame*, int>> showFrame;
    std::atomic<bool> autoWifiAdb{false};
    bool refuseFrames = false;
    int framesAsked = 0;
    int feedbackShown = 0;
    int connectClicks = 0;

protected:
    BOOL _HandleEvent(EventArgs* evt) override { return page && page->OnEvent(evt) ? TRUE : FALSE; }
};

constexpr const char* kMainLayout = R"(<SOUI title="main" width="560" height="460" resize="0">
  <root>
    <window name="page_device" pos="0,0,-0,360"><include src="LAYOUT:page_device"/></window>
    <link name="link_installdev" pos="10,370,@200,@20" text="-"/>
    <button name="btn_checkdevice" pos="10,400,@160,@24" text="-"/>
    <button name="btn_restoreitunes" pos="200,400,@160,@24" text="还原iTunes驱动"/>
  </root></SOUI>)";

// A 24-character UDID as newer iPhones report it.
constexpr const char* kUdid = "00008030001A2B3C4D5E6F70";

// Presses and releases the mouse `x` into a row of the list, on its middle
// line (the clicks then travel as posted messages).
inline void ClickRow(SListView* list, int row, int x) {
    const CRect rc = list->GetItemRect(row);
    const CPoint at(rc.left + x, rc.top + 24);
    lt::MoveFree(list, at);
    lt::Press(list, at);
    lt::Release(list, at);
}
// The same on a row's connect button.
inline void ClickConnect(SListView* list, int row) { ClickRow(list, row, 446); }

// A listening socket held by a child process only (this process closes its
// copy), ended when the test ends.
class ForeignListener {
public:
    ForeignListener() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 1) != 0) return;
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        pid = fork();
        if (pid == 0) {
            for (;;) pause();
        }
        close(fd);
    }
    ~ForeignListener() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Alive() const { return pid > 0 && kill(pid, 0) == 0; }
    uint16_t port = 0;
    pid_t pid = -1;
};

// Everything around the page. Tests set the phones first, then Start.
class DevicePageRig {
public:
    DevicePageRig() {
        res.Write("LAYOUT", "test_main", kMainLayout);
        res.Write("LAYOUT", "test_frame", R"(<SOUI title="frame" width="60" height="40"><root/></SOUI>)");
        program = CreateExeResProvider();
        tk::App()->AddResProvider(program.get(), L"uidef:xml_init");
        std::filesystem::create_directories(devfs.path());
        // The recording setup helper: its arguments one a line, then hangs
        // or exits as the test said. A pkexec stand-in runs it for a user.
        WriteScript(helperDir.path() / "kelprep",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KELPREP_DIR/args\"\n"
                    "[ -f \"$KELPREP_DIR/hang\" ] && exec sleep 600\n"
                    "exit $(cat \"$KELPREP_DIR/exit\" 2>/dev/null || echo 0)\n");
        WriteScript(systemctl.BinFolder() + "/pkexec", "#!/bin/sh\necho \"$@\" >> \"$KELPREP_DIR/pkexec\"\nexec \"$@\"\n");
        systemctl.SetUnit("usbmuxd.service", "LoadState=loaded\nActiveState=active\nSubState=running\n");
    }
    ~DevicePageRig() {
        main.reset();
        tk::App()->RemoveResProvider(program.get());
    }

    static void WriteScript(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        chmod(path.c_str(), 0755);
    }

    // The main window and the page, initialised (which scans at once).
    void Start(const std::function<void(SPageDevice&)>& configure = {}) {
        main = std::make_unique<TestMainWnd>();
        ASSERT_NE(main->Create(nullptr, WS_VISIBLE, 0, 0, 0, 560, 460), nullptr);
        main->page = std::make_unique<SPageDevice>(main.get(), &main->frameOps);
        SPageDevice& page = *main->page;
        page.SetKelprepPath((helperDir.path() / "kelprep").wstring());
        page.SetUsbMuxdPort(usbmuxdPort);
        if (configure) configure(page);
        page.Init(main->FindChildByName(L"page_device"));
    }

    SPageDevice& Page() { return *main->page; }
    DeviceAdapter& Adapter() { return *main->page->GetAdapter(); }
    SListView* List() { return main->FindChildByName2<SListView>(L"lv_devicelist"); }
    // The rows' names in list order.
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        for (int i = 0; i < Adapter().GetCount(); ++i) names.push_back(Adapter().ItemAt(i)->name);
        return names;
    }
    // Pumps until a scan has listed `count` rows, refreshing on the way (the
    // page's own timer drives scans only after a device change).
    bool WaitForRows(int count) {
        return testsupport::PumpUntil([&] { return Adapter().GetCount() == count && !Page().IsScanPending(); });
    }
    // Ends the page's scan timer (Init set it as for a device change) and
    // waits for the scan under way: each timer message and scan report merges
    // the last scan's phones into the rows, so from here on only the test
    // changes the rows it wrote itself.
    bool EndTimedScans() {
        ::KillTimer(main->m_hWnd, SPageDevice::kScanTimerId);
        return testsupport::PumpUntil([&] { return !Page().IsScanPending(); });
    }
    // A scan as "btn_flush" starts it, waited for until its report is in.
    bool Rescan(bool force = true) {
        if (!testsupport::PumpUntil([&] { return !Page().IsScanPending(); })) return false;
        Page().Scan(force);
        return testsupport::PumpUntil([&] { return !Page().IsScanPending(); });
    }
    void ClickConnect(int row) { devpage::ClickConnect(List(), row); }
    void ClickName(int row) { ClickRow(List(), row, 100); }
    SWindow* RowChild(int row, const wchar_t* name) {
        SItemPanel* panel = List()->GetItemPanel(row);
        return panel ? panel->FindChildByName(name) : nullptr;
    }
    std::vector<std::string> HelperArgs() const {
        std::vector<std::string> args;
        std::ifstream in(helperDir.path() / "args");
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }
    bool HelperRan() const { return std::filesystem::exists(helperDir.path() / "args"); }
    void HelperExits(int code) const { std::ofstream(helperDir.path() / "exit") << code; }
    void HelperHangs() const { std::ofstream(helperDir.path() / "hang") << ""; }

    tk::BasesResources res;
    std::unique_ptr<IResProvider> program;
    testsupport::FakeAdbFolder adb;
    testsupport::FakeUsbTree usb;
    testsupport::TempDir rules{"udev-rules"};
    testsupport::TempDir devfs{"usb-devfs"};
    testsupport::TempDir helperDir{"kelprep"};
    testsupport::FakeSystemctl systemctl;
    testsupport::ScopedEnv sysfsEnv{"TOVANEL_USB_SYSFS", usb.Root()};
    testsupport::ScopedEnv devfsEnv{"TOVANEL_USB_DEVFS", devfs.str()};
    testsupport::ScopedEnv rulesEnv{"TOVANEL_UDEV_RULES_DIR", rules.str()};
    testsupport::ScopedEnv muxEnv{"USBMUXD_SOCKET_ADDRESS", "UNIX:" + rules.str() + "/no-usbmuxd"};
    testsupport::ScopedEnv helperEnv{"KELPREP_DIR", helperDir.str()};
    uint16_t usbmuxdPort = 0;  // 0: nothing listens there
    std::unique_ptr<TestMainWnd> main;
};

}  // namespace devpage

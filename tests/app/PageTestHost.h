#pragma once
// A small main window for the Android and iPhone pages: a host window built
// from the program's own page layouts (plus the main window's loading overlay
// and device-name field the iPhone page reads), which hands the pages every
// message it does not take itself, in the main window's order, and makes
// mirror frames for them.
//
// Its frames are small mirror frames of the tests: a real window, a real
// session (Android Wi-Fi or AirPlay) with a decoder and a newest-picture
// cache, and the frame's road as the pages meet it: the session's start,
// error and stop go to the main window as UM_SESSION_STARTED,
// UM_DISCONNECT_TEXT and UM_SESSION_STOPPED; a close runs the teardown on a
// thread of the frame and ends with UM_FRAME_FINISHED.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/session/AndroidPlayManager.h"
#include "android/session/IServerNotifyEvent.h"
#include "app/pages/DeviceListItem.h"
#include "app/pages/PageMainWindow.h"
#include "app/setting/MirrorSetting.h"
#include "ios/session/AirPlayPlayManager.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "platform/qt/CMessageWindow.h"
#include "shell/statistics/FrameUsageRecord.h"
#include "uikit/soui/SHostWnd.h"

class CPageHandlerBase;
class IZvSimController;
class QImage;
namespace testsupport {
class NetnsPair;
}
class MirrorFrameFactory;

namespace pagetest {

class PageTestHost;

class PageTestFrame : public CMessageWindow, public IServerNotifyEvent {
public:
    explicit PageTestFrame(PageTestHost* host);
    ~PageTestFrame() override;

    Android::AndroidPlayManager* MakeAndroidSession(const std::wstring& name);
    IOS::AirPlayPlayManager* MakeAirPlaySession(const std::wstring& name);
    // The close road: once, on a teardown thread of the frame.
    void Close();
    // The session reported its start (as the real frame's "connected").
    bool SessionStarted() const { return m_started.load(); }

    // The newest decoded picture's counter once it reaches atLeast; -1 at the ceiling.
    int WaitPicture(int atLeast);
    std::vector<std::wstring> Messages();  // "connect_state:1", "close", "frame_rate:60"
    bool WaitMessage(const std::wstring& message);

    void OnVolume(int) override {}
    void OnStopped() override;
    void OnConnectFinished() override;
    void OnError(std::wstring tag) override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    void AddMessage(const std::wstring& message);

    std::wstring deviceName;
    FrameUsageRecord usage;
    std::unique_ptr<Android::AndroidPlayManager> android;
    std::unique_ptr<IOS::AirPlayPlayManager> airplay;

private:
    void Teardown();
    SDlgFrame* Self() { return reinterpret_cast<SDlgFrame*>(this); }

    PageTestHost* m_host;
    PacketSinkDeCoder m_videoDecoder;
    FrameSinkVideoCache m_cache;
    std::mutex m_mutex;
    std::vector<std::wstring> m_messages;
    std::once_flag m_closeOnce;
    std::thread m_teardown;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_tornDown{false};
    std::atomic<bool> m_closing{false};
    // A session asked for on a link's thread while the UI thread closes the
    // frame: like the real frame, none is made once the close has begun.
    std::mutex m_sessionLock;
};

// What reached the main window, in order (any thread).
struct HostRecord {
    std::vector<DeviceListItem> listUpdates;
    std::vector<std::wstring> disconnectTexts;
    int deviceLimits = 0;
    int airPlayStarts = 0;
    std::vector<int> airPlayStartResults;
};

class PageTestHost : public SOUI::SHostWnd, public IPageMainWindow {
public:
    // layout: a test layout whose pages include the program's page layouts.
    explicit PageTestHost(const wchar_t* layout);
    ~PageTestHost() override;

    // Pages in the main window's order (Android, iPhone); not owned.
    void SetPages(std::vector<CPageHandlerBase*> pages) { m_pages = std::move(pages); }
    // Called when the Bonjour poll asks for the AirPlay start again.
    std::function<int()> startIPhoneService;

    HWND GetPageHostHwnd() override { return m_hWnd; }
    MirrorSetting& GetPageSettings() override { return settings; }
    bool IsDeviceLimitReached() override;
    void StartIPhoneService() override;
    HWND GetFrameHwnd(SDlgFrame* frame) override;
    Android::AndroidPlayManager* CreateAndroidSession(SDlgFrame* frame, const std::wstring& deviceName) override;
    IOS::AirPlayPlayManager* CreateAirPlaySession(SDlgFrame* frame, const std::wstring& deviceName) override;
    void SetFrameRate(SDlgFrame* frame, int framesPerSecond) override;
    const FrameUsageRecord* GetFrameUsage(SDlgFrame* frame) override;
    bool HasSessionStarted(SDlgFrame* frame) override { return FrameOf(frame)->SessionStarted(); }
    void CloseFrame(SDlgFrame* frame) override;
    void DestroyFrameWindows(SDlgFrame* frame, SDlgPlayWnd* playWnd) override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    HostRecord Record();
    size_t FrameCount();
    PageTestFrame* Frame(size_t i);
    static PageTestFrame* FrameOf(SDlgFrame* frame) { return reinterpret_cast<PageTestFrame*>(frame); }

    MirrorSetting settings;
    // When set, the program's frame factory makes the frames (and the pages
    // use the program's view of the main window, not this host's).
    std::unique_ptr<MirrorFrameFactory> factory;
    std::atomic<bool> refuseFrames{false};
    // Frames beyond this count are refused as the real main window refuses a sixth.
    std::atomic<size_t> frameLimit{5};

private:
    std::mutex m_mutex;
    HostRecord m_record;
    std::vector<std::unique_ptr<PageTestFrame>> m_frames;  // destroyed ones stay until the host goes
    size_t m_openFrames = 0;
    std::vector<CPageHandlerBase*> m_pages;
};

// Answers the program's message boxes as they come up on the UI thread (a
// timer of the UI thread looks at the top of the modal stack), and keeps what
// each said.
struct SeenBox {
    std::wstring title, okText, noText;
    std::vector<std::wstring> lines;
};
class BoxWatcher {
public:
    explicit BoxWatcher(int answer = 1);
    ~BoxWatcher();
    void SetAnswer(int answer) { m_answer = answer; }
    std::vector<SeenBox> Boxes() const { return m_boxes; }

private:
    std::vector<SeenBox> m_boxes;
    std::vector<const void*> m_answered;
    int m_answer;
    class QTimer* m_timer;
};

// The toolkit as the program sets it up (its resources, global skins and
// styles, custom classes) plus the test host's layout "LAYOUT:page_host".
class PageToolkit {
public:
    PageToolkit();
    ~PageToolkit();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Moves the calling thread into one side of a namespace pair and back again
// at the end.
class ThreadNetns {
public:
    ThreadNetns(const testsupport::NetnsPair& ns, const std::string& side);
    ~ThreadNetns();
    ThreadNetns(const ThreadNetns&) = delete;
    ThreadNetns& operator=(const ThreadNetns&) = delete;
    bool Entered() const { return m_entered; }

private:
    int m_own = -1;
    bool m_entered = false;
};

// Runs a blocking wait of a phone's side on a thread of its own while the
// calling (UI) thread goes on handling the messages the pages send it.
bool OffUi(const std::function<bool()>& wait);

// The text zbar reads from a picture of a QR code ("" when none).
std::string ReadQrCode(const QImage& code, const std::string& folder);

// The stand-in AirPlay library's controller, reset; null when the receiver
// could not load the library.
IZvSimController* SimController();

// The layout of a host with the Android page, the iPhone page, the loading
// overlay "do_loading" / "txt_loadtip" and the device name "text_devicename".
const char* HostLayout();

}  // namespace pagetest

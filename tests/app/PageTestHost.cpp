/*
 * Stands in for the main window and its mirror frames, so that the pages can be tested with real
 * sessions and real window messages. A page asks the host for a frame by message and then for a
 * session inside it; the session's video runs through the frame's decoder into a cache that tests
 * read, and its events return to the host as messages, which are recorded and passed on to the
 * pages. Sessions end on a thread of their own while the UI thread keeps handling messages, so no
 * lock may be held while messages are pumped. The rest prepares the application and its resources,
 * answers modal boxes, and runs waits and tools beside the UI thread.
 */
#include "PageTestHost.h"

#include <chrono>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/resources/NamedIds.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/TempDir.h"
#include "uikit/soui/ThemeLoader.h"

#include "app/frame/MirrorFrameFactory.h"
#include "app/pages/CPageHandlerBase.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplaylib/ZvSimController.h"
#include "support/NetnsPair.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/CMgrModalStack.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "support/QtPump.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace pagetest {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- frame

PageTestFrame::PageTestFrame(PageTestHost* host) : m_host(host) {
    // The decoder feeds the cache from the start; a session made later only has to attach its
    // stream to the decoder.
    m_videoDecoder.AddSink(&m_cache);
    WindowCreateInfo info;
    info.className = L"PageTestFrame";
    info.title = L"frame";
    info.rect = RECT{0, 0, 200, 320};
    Create(info);
}

// Teardown may already have been started by a message or by the host; Close then does nothing and
// the wait below covers the run in progress.
PageTestFrame::~PageTestFrame() {
    Close();
    // The session's last words are messages sent to the UI thread: keep it
    // handling them while the teardown runs.
    testsupport::PumpUntil([this] { return m_tornDown.load(); });
    if (m_teardown.joinable()) m_teardown.join();
    // DestroyFrameWindows may have destroyed the window earlier, so the handle is checked.
    if (m_hWnd) DestroyWindow();
}

// Runs under the same lock that Close takes to set m_closing. A session is therefore either made
// before closing starts, and Teardown finds it, or it is refused with null.
Android::AndroidPlayManager* PageTestFrame::MakeAndroidSession(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    if (m_closing) return nullptr;
    deviceName = name;
    android = std::make_unique<Android::AndroidPlayManager>();
    android->SetListener(this);
    android->SetHeaderTimeout(testsupport::CeilingMs());
    android->SetAudioTimeout(testsupport::CeilingMs());
    android->VideoStream().AddSink(&m_videoDecoder);
    return android.get();
}

IOS::AirPlayPlayManager* PageTestFrame::MakeAirPlaySession(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    if (m_closing) return nullptr;
    deviceName = name;
    airplay = std::make_unique<IOS::AirPlayPlayManager>();
    airplay->SetListener(this);
    // As with the Android timeouts, the limit is the tests' own ceiling.
    airplay->SetEndWaitMs(testsupport::CeilingMs());
    airplay->VideoStream().AddSink(&m_videoDecoder);
    return airplay.get();
}

// The host, a close message and the destructor can all end up here, and only the first call acts.
// It returns at once: stopping a session on the UI thread would block the very thread that has to
// answer the session's sent messages.
void PageTestFrame::Close() {
    std::call_once(m_closeOnce, [this] {
        {
            // The flag is set before the thread starts, so no session can appear afterwards and
            // Teardown may read both pointers without the lock.
            std::lock_guard<std::mutex> lock(m_sessionLock);
            m_closing = true;
        }
        AddMessage(L"close");
        m_teardown = std::thread([this] { Teardown(); });
    });
}

void PageTestFrame::Teardown() {
    if (android) {
        android->Stop();
        android->Join();
    }
    if (airplay) {
        airplay->Stop();
        airplay->Join();
    }
    ::PostMessageW(m_host->GetPageHostHwnd(), UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(Self()), 0);
    // This comes last because the destructor waits for it: the finished message is already posted
    // by the time the frame can go away.
    m_tornDown = true;
}

// Sent, not posted: the session's thread waits here until the UI thread has handled the message.
void PageTestFrame::OnStopped() {
    ::SendMessageW(m_host->GetPageHostHwnd(), UM_SESSION_STOPPED, reinterpret_cast<WPARAM>(Self()), 0);
}

// The exchange lets only the first report through, so a frame announces its start once even if the
// session connects again.
void PageTestFrame::OnConnectFinished() {
    if (!m_started.exchange(true))
        ::PostMessageW(m_host->GetPageHostHwnd(), UM_SESSION_STARTED, reinterpret_cast<WPARAM>(Self()), 0);
}

// The message carries the address of the local tag, so it has to be sent: the receiver is done
// with the text before this returns. A posted message would point at a string that is gone.
void PageTestFrame::OnError(std::wstring tag) {
    // As the real frame: nothing to tell once it is closing.
    if (tag.empty() || m_closing) return;
    ::SendMessageW(m_host->GetPageHostHwnd(), UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&tag),
                   reinterpret_cast<LPARAM>(Self()));
}

BOOL PageTestFrame::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult, DWORD) {
    if (uMsg == UM_CONNECT_STATE) {
        // Kept as text for the tests to compare; state 2 is recorded as "connect_state:2".
        AddMessage(L"connect_state:" + std::to_wstring(wParam));
        lResult = 0;
        return TRUE;
    }
    if (uMsg == UM_CLOSE_FRAME) {
        Close();
        lResult = 0;
        return TRUE;
    }
    return FALSE;
}

void PageTestFrame::AddMessage(const std::wstring& message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(message);
}

// Returns a copy, so a test can walk through it while messages are still being added.
std::vector<std::wstring> PageTestFrame::Messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

// Polls the cache and drops pictures that are too old: with atLeast 10, counters 8 and 9 are
// thrown away and 11 is returned. The result is -1 when the ceiling passes. It sleeps without
// handling messages, so whatever needs the UI thread stands still if this is called there.
int PageTestFrame::WaitPicture(int atLeast) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling();
    while (std::chrono::steady_clock::now() < deadline) {
        if (AVFrame* f = m_cache.TakeFrame()) {
            const int c = testmedia::ReadFrameCounter(f);
            // The taken frame belongs to the caller and is freed whether or not its counter is
            // high enough.
            av_frame_free(&f);
            if (c >= atLeast) return c;
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// ---------------------------------------------------------------- host

PageTestHost::PageTestHost(const wchar_t* layout) : SHostWnd(layout) {}

PageTestHost::~PageTestHost() {
    m_pages.clear();  // the pages may be gone already
    // Frames end their sessions before the host's window goes.
    std::vector<std::unique_ptr<PageTestFrame>> frames;
    {
        // The frames are moved out under the lock and destroyed after it is released. Their
        // destructors pump messages, and the handlers for those lock m_mutex again, which would
        // deadlock here.
        std::lock_guard<std::mutex> lock(m_mutex);
        frames.swap(m_frames);
    }
    frames.clear();
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

// Counts open frames, not the size of m_frames, because a finished frame stays in that list. It
// takes the lock itself, so a caller must not hold it.
bool PageTestHost::IsDeviceLimitReached() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openFrames >= frameLimit;
}

void PageTestHost::StartIPhoneService() {
    // The callback runs before the lock is taken, so it may use the host freely. Without a
    // callback the recorded result is 0.
    const int result = startIPhoneService ? startIPhoneService() : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_record.airPlayStarts;
    m_record.airPlayStartResults.push_back(result);
}

HWND PageTestHost::GetFrameHwnd(SDlgFrame* frame) { return frame ? FrameOf(frame)->m_hWnd : nullptr; }

Android::AndroidPlayManager* PageTestHost::CreateAndroidSession(SDlgFrame* frame, const std::wstring& deviceName) {
    return FrameOf(frame)->MakeAndroidSession(deviceName);
}

IOS::AirPlayPlayManager* PageTestHost::CreateAirPlaySession(SDlgFrame* frame, const std::wstring& deviceName) {
    return FrameOf(frame)->MakeAirPlaySession(deviceName);
}

void PageTestHost::SetFrameRate(SDlgFrame* frame, int framesPerSecond) {
    FrameOf(frame)->AddMessage(L"frame_rate:" + std::to_wstring(framesPerSecond));
}

const FrameUsageRecord* PageTestHost::GetFrameUsage(SDlgFrame* frame) { return &FrameOf(frame)->usage; }

// Only starts the teardown; UM_FRAME_FINISHED tells when it is over.
void PageTestHost::CloseFrame(SDlgFrame* frame) { FrameOf(frame)->Close(); }

// Only the window goes. The frame object stays in m_frames, so its messages can still be read
// afterwards.
void PageTestHost::DestroyFrameWindows(SDlgFrame* frame, SDlgPlayWnd*) {
    PageTestFrame* f = FrameOf(frame);
    f->AddMessage(L"destroyed");
    if (f->m_hWnd) f->DestroyWindow();
}

// There are two ways through. With a factory the program's own frames are in use, and the host
// only notes some messages before handing them on. Without one the host plays the frame owner
// itself and makes PageTestFrame objects.
BOOL PageTestHost::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID) {
    if (factory) {
        // The program's frames: the factory first, then the pages, as in the main window.
        if (uMsg == UM_DEVICE_LIST_UPDATE) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_record.listUpdates.push_back(*reinterpret_cast<const DeviceListItem*>(wParam));
        } else if (uMsg == UM_DISCONNECT_TEXT && wParam) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_record.disconnectTexts.push_back(*reinterpret_cast<const std::wstring*>(wParam));
        } else if (uMsg == UM_DEVICE_LIMIT) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_record.deviceLimits;
        }
        if (factory->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
        for (CPageHandlerBase* page : m_pages) {
            if (page && page->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    switch (uMsg) {
    // Both parameters are addresses that receive the result. They are cleared first, so a refused
    // caller finds null; lResult is 0 for success and 1 for refusal.
    case UM_CREATE_MIRROR_WINDOWS: {
        auto** playWnd = reinterpret_cast<SDlgPlayWnd**>(wParam);
        auto** frame = reinterpret_cast<SDlgFrame**>(lParam);
        *playWnd = nullptr;
        *frame = nullptr;
        // With frameLimit 2 and two open frames the third request ends here. The check locks
        // m_mutex, so it has to come before the guard further down.
        if (IsDeviceLimitReached()) {
            ::PostMessageW(m_hWnd, UM_DEVICE_LIMIT, 0, 0);
            lResult = 1;
            return TRUE;
        }
        if (refuseFrames) {
            lResult = 1;
            return TRUE;
        }
        // Built before the lock is taken, because the constructor creates a window. The pages get
        // the pointer as an SDlgFrame only to hand it back to the host's methods.
        auto made = std::make_unique<PageTestFrame>(this);
        *frame = reinterpret_cast<SDlgFrame*>(made.get());
        // Any non-null value: the pages only keep and hand back the video window.
        *playWnd = reinterpret_cast<SDlgPlayWnd*>(made.get());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(std::move(made));
        ++m_openFrames;
        lResult = 0;
        return TRUE;
    }
    case UM_DEVICE_LIST_UPDATE: {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_record.listUpdates.push_back(*reinterpret_cast<const DeviceListItem*>(wParam));
        // Leaving the case also releases the lock, so a page may call back into the host while it
        // handles the message.
        break;  // and on to the pages, as the main window passes it on
    }
    case UM_DISCONNECT_TEXT: {
        const auto* text = reinterpret_cast<const std::wstring*>(wParam);
        std::lock_guard<std::mutex> lock(m_mutex);
        // A null text is recorded as an empty one, so the record still shows that the message
        // came.
        m_record.disconnectTexts.push_back(text ? *text : L"");
        break;
    }
    // Counted and finished here; in this mode the pages never see it.
    case UM_DEVICE_LIMIT: {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_record.deviceLimits;
        lResult = 0;
        return TRUE;
    }
    case UM_FRAME_FINISHED: {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Frees a place under the limit while the frame object itself is kept. The check stops the
        // count from going below zero.
        if (m_openFrames > 0) --m_openFrames;
        break;
    }
    default:
        break;
    }
    // The pages are asked in order until one takes the message; null entries are skipped.
    for (CPageHandlerBase* page : m_pages) {
        if (page && page->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

HostRecord PageTestHost::Record() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record;
}

size_t PageTestHost::FrameCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

// The pointer stays good until the host is destroyed, since frames are not removed before that. An
// index past the end gives null.
PageTestFrame* PageTestHost::Frame(size_t i) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return i < m_frames.size() ? m_frames[i].get() : nullptr;
}

// A modal box keeps its caller waiting in a nested loop, so the test cannot answer it in line. The
// timer still fires inside that loop, reads the box on top and closes it with the given answer.
BoxWatcher::BoxWatcher(int answer) : m_answer(answer), m_timer(new QTimer) {
    QObject::connect(m_timer, &QTimer::timeout, [this] {
        HWND top = SOUI::CMgrModalStack::Instance()->GetTopWindow();
        auto* box = dynamic_cast<SOUI::SDlgTipChina*>(SOUI::SHostWnd::FromHwnd(top));
        // A box that has not entered its modal loop yet is left for a later tick.
        if (!box || !box->IsInModalLoop()) return;
        // A later box may live at the same address: its window tells it apart.
        for (const void* done : m_answered)
            if (done == box->m_hWnd) return;
        // Noted before the box is told to end, so a tick that arrives while it is still closing
        // does not record it twice.
        m_answered.push_back(box->m_hWnd);
        SeenBox seen;
        // A missing or hidden control gives an empty string, so tests can tell which buttons the
        // user would see.
        auto text = [&](const wchar_t* name) {
            SOUI::SWindow* w = box->FindChildByName(name);
            return w && w->IsVisible(TRUE) ? std::wstring(w->GetWindowText().c_str()) : std::wstring();
        };
        seen.title = text(L"title_name");
        seen.okText = text(L"btn_ok");
        seen.noText = text(L"btn_no");
        for (const auto& line : box->GetLines()) seen.lines.emplace_back(line.c_str());
        m_boxes.push_back(seen);
        box->EndDialog(m_answer);
    });
    m_timer->start(10);
}

BoxWatcher::~BoxWatcher() { delete m_timer; }

// Members are destroyed from the bottom up: the file provider goes before its folder, and an
// application made here goes last, after the resources it used.
struct PageToolkit::Impl {
    std::unique_ptr<SOUI::SApplication> app;
    std::unique_ptr<SOUI::IResProvider> program;
    SOUI::SGlobalUiLoaders globals;
    testsupport::TempDir dir{"tovanel-pages"};
    SOUI::SResProviderFiles files;
};

PageToolkit::PageToolkit() : m(std::make_unique<Impl>()) {
    EnsureQApplication();
    CQtWindowBackend::Install();
    SOUI::SLayoutSize::setDefUnit(SOUI::SLayoutSize::dp);
    // The window tests' program keeps one application for all its tests.
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    // Custom classes are registered only on an application made here. One that already exists is
    // used as it stands and outlives the toolkit.
    if (!app) {
        m->app = std::make_unique<SOUI::SApplication>(L"MainClsTovanel");
        SOUI::RegisterCustomClasses(*m->app);
        app = m->app.get();
    }
    m->program = SOUI::CreateExeResProvider();
    app->InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
    app->AddResProvider(m->program.get(), L"uidef:xml_init");
    SOUI::LoadGlobalUiDefinitions(m->globals, SOUI::kExeResRoot);
    std::filesystem::create_directories(m->dir.path() / "layout");
    // The temporary stream closes at the end of the statement, so the layout is complete before
    // Init is given the folder.
    std::ofstream(m->dir.path() / "layout" / "page_host") << HostLayout();
    m->files.Init(m->dir.path().wstring());
    app->AddResProvider(&m->files);
}

// The application may live on after the toolkit, so both providers are taken off it before Impl
// destroys them. The global definitions are released first, while their provider is still
// registered.
PageToolkit::~PageToolkit() {
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    SOUI::ReleaseGlobalUiDefinitions(m->globals);
    app.RemoveResProvider(&m->files);
    app.RemoveResProvider(m->program.get());
}

// A network namespace belongs to a thread, so the calling thread's own one is opened first as the
// way back. If that fails, the other side is not entered at all.
ThreadNetns::ThreadNetns(const testsupport::NetnsPair& ns, const std::string& side) {
    m_own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    m_entered = m_own >= 0 && ns.EnterOnThisThread(side);
}

// setns acts on the calling thread, so the object must be destroyed on the thread that made it.
ThreadNetns::~ThreadNetns() {
    if (m_entered) setns(m_own, CLONE_NEWNET);
    if (m_own >= 0) close(m_own);
}

// Runs a blocking wait on a second thread while this one keeps handling messages; done directly, a
// wait for something the UI thread must do would never be met. The result is -1 while the wait
// runs, then 0 or 1.
bool OffUi(const std::function<bool()>& wait) {
    std::atomic<int> result{-1};
    std::thread t([&] { result = wait() ? 1 : 0; });
    testsupport::PumpUntil([&] { return result.load() >= 0; }, testsupport::CeilingMs(60000));
    // The thread uses locals by reference, so it must end before they do. If the pumping gives up
    // first, this still blocks until wait returns, so wait needs a limit of its own.
    t.join();
    return result == 1;
}

std::string ReadQrCode(const QImage& code, const std::string& folder) {
    // Larger, and with the light margin a reader wants around a code.
    QImage sheet(code.width() * 4 + 80, code.height() * 4 + 80, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(QRect(40, 40, code.width() * 4, code.height() * 4), code);
    p.end();
    // Numbers the files, so each call in the process writes a new one and earlier images stay in
    // the folder.
    static int reads = 0;
    const std::string file = folder + "/qr" + std::to_string(++reads) + ".png";
    sheet.save(QString::fromStdString(file));
    auto r = testsupport::RunProcess({"zbarimg", "--quiet", "--raw", file}, testsupport::Ceiling());
    // The decoded text is the last line (zbar may say other things first).
    std::string text = r.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Trailing line ends are gone by now, so "note\nabc\n" gives "abc", and output of a single
    // line is returned whole.
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

IZvSimController* SimController() {
    if (!IOS::AirPlayLibrary::Instance().IsLoaded()) return nullptr;
    const std::string path = (testsupport::BinDir() / IOS::AirPlayLibrary::kFileName).string();
    // RTLD_NOLOAD only finds a library that is already in the process, so the controller belongs
    // to the copy the program itself uses.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    using GetFn = IZvSimController* (*)();
    auto get = reinterpret_cast<GetFn>(dlsym(handle, "ZvSim_GetController"));
    // Gives back only the reference taken above. The library stays loaded through AirPlayLibrary,
    // so the function pointer can still be called.
    dlclose(handle);
    IZvSimController* sim = get ? get() : nullptr;
    // Each call resets the simulator, so fetching the controller again in the middle of a test
    // discards what was set up before.
    if (sim) sim->Reset();
    return sim;
}

// PageToolkit writes this as the layout page_host. Both pages fill the same rectangle and only
// page_android starts visible.
const char* HostLayout() {
    return R"(<SOUI title="Tovanel投屏" width="720" height="500" resize="0">
  <root colorBkgnd="#FFFFFF">
    <text name="text_devicename" pos="0,0" size="200,20" text="获取失败"/>
    <window name="page_android" pos="0,20" size="720,480"><include src="LAYOUT:page_android"/></window>
    <window name="page_ios" pos="0,20" size="720,480" visible="0"><include src="LAYOUT:page_ios"/></window>
    <window name="do_loading" pos="0,0,-0,-0" visible="0" colorBkgnd="#00000080">
      <text name="txt_loadtip" pos="300,240" size="200,30" colorText="#FFFFFF"/>
    </window>
  </root>
</SOUI>)";
}

}  // namespace pagetest

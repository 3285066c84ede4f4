/*
 * Puts a CMainDlg under test with its collaborators replaced by recorders. MainDlgHarness::Make
 * hands the dialog a ProbeParts factory, and each probe it makes writes into the one ProbeLog
 * inside ProbeState, which the test reads and also uses to set the answers. The dialog owns the
 * probes while ProbeState keeps plain pointers to some of them, so the state has to outlive the
 * dialog. Toolkit is built once per process and must exist before the first window. BoxAnswerer
 * works beside this from a timer, closing message boxes that would otherwise block the test.
 */
#pragma once
// The main window in a test: the toolkit set up with the program's resources,
// a private home (config.ini), a fake adb, a private firewall rule store, a
// stand-in setup helper that records its arguments, and probe pages, bars and
// frames in place of the real ones, which log what reaches them.
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/frame/CSouiRealWndHandler.h"
#include "app/frame/MirrorFrameTable.h"
#include "app/main/CMainDlg.h"
#include "app/resources/NamedIds.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "foundation/firewall/CFirewallRuleStore.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/WlanSource.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/FakeAdbFolder.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/controls/SCtrlPart.h"
#include "uikit/soui/CMgrModalStack.h"
#include "tests/app/ProgramToolkit.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SResProvider.h"
#include "uikit/soui/ThemeLoader.h"

namespace mainwnd {

// What reached the probes, in order ("android:msg 1024", "ios:stop", ...).
class ProbeLog {
public:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
    }
    // Returns a copy taken under the lock, so With and Count can walk it without holding the lock
    // while probes go on adding lines.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    // The lines that start with prefix, in order.
    std::vector<std::string> With(const std::string& part) const {
        std::vector<std::string> out;
        // The text may stand anywhere in the line: "msg 1024" finds both "android:msg 1024" and
        // "caption:msg 1024".
        for (const std::string& l : Lines())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    size_t Count(const std::string& line) const {
        size_t n = 0;
        // Whole lines are compared and each match adds 1, so repeats count: two "ios:stop" lines
        // give 2, while "ios:stop" does not match a longer line.
        for (const std::string& l : Lines()) n += l == line;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A page that logs its calls and answers from its public fields, which a test changes through the
// pointers in ProbeState.
class ProbePage : public CPageHandlerBase {
public:
    ProbePage(std::string name, ProbeLog& log) : m_name(std::move(name)), m_log(log) {}
    // The log is held by reference and written here, so it must still exist when the dialog
    // deletes its pages.
    ~ProbePage() override { m_log.Add(m_name + ":deleted"); }

    void Init(SOUI::SWindow* root) override {
        CPageHandlerBase::Init(root);
        m_log.Add(m_name + ":init " + (root ? WinUtil::UnicodeToUtf8(root->GetName()) : std::string("null")));
    }
    // Only notes the request. Whether the page then counts as stopped is decided in IsStopped.
    void Stop() override {
        m_log.Add(m_name + ":stop");
        m_stopRequested = true;
    }
    // Both flags are needed. With m_stopsAtOnce set to false the page stays in the stopping state
    // after Stop until the test sets it back to true.
    bool IsStopped() override { return m_stopRequested && m_stopsAtOnce; }
    int OnEvent(SOUI::EventArgs* evt) override {
        m_log.Add(m_name + ":event " + WinUtil::UnicodeToUtf8(evt->nameFrom));
        return m_takesEvents.count(evt->nameFrom) ? 1 : 0;
    }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& result, DWORD id) override {
        // Only message map 0 is served; a call for another map is refused before anything is
        // logged.
        if (id != 0) return FALSE;
        // Keeps ordinary window traffic such as painting and mouse moves out of the log.
        // WM_DEVICECHANGE and WM_INITDIALOG are named because they lie below WM_USER (1024) and
        // would otherwise be dropped.
        if (msg >= WM_USER || msg == WM_DEVICECHANGE || msg == WM_INITDIALOG) {
            m_log.Add(m_name + ":msg " + std::to_string(msg));
            std::lock_guard<std::mutex> lock(m_wpLock);
            m_lastWParam[msg] = wp;
        }
        // Independent of the logging above: a message in m_handles is answered even if it was not
        // logged, and a logged one is still refused if it is not in the set. On refusal result
        // stays untouched.
        if (!m_handles.count(msg)) return FALSE;
        result = m_answer;
        return TRUE;
    }

    std::set<UINT> m_handles;
    std::set<std::wstring> m_takesEvents;
    LRESULT m_answer = 77;
    std::atomic<bool> m_stopsAtOnce{true};
    std::atomic<bool> m_stopRequested{false};

    // Knows only messages that passed the logging filter, and keeps just the latest wParam of
    // each. WPARAM(-1) means that none was seen.
    WPARAM LastWParam(UINT msg) {
        std::lock_guard<std::mutex> lock(m_wpLock);
        return m_lastWParam.count(msg) ? m_lastWParam[msg] : WPARAM(-1);
    }

private:
    // Guards only m_lastWParam. The log's own lock is released before this one is taken, so the
    // two are never nested.
    std::mutex m_wpLock;
    std::map<UINT, WPARAM> m_lastWParam;
    std::string m_name;
    ProbeLog& m_log;
};

// A caption bar that answers the close questions as told.
class ProbeBar : public SOUI::ISCtrlPartHandler {
public:
    ProbeBar(void* host, SOUI::SWindow* part, std::string name, ProbeLog& log)
        : ISCtrlPartHandler(host, part), m_name(std::move(name)), m_log(log) {}
    void OnInitDialog() override { m_log.Add(m_name + ":initdialog"); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        m_log.Add(m_name + ":msg " + std::to_string(msg));
        // Marks the message as not handled, so the bar observes traffic without swallowing it.
        SetMsgHandled(FALSE);
        return 0;
    }

private:
    std::string m_name;
    ProbeLog& m_log;
};

// Frames that are only entries in the table (their addresses are tokens).
class ProbeFrames : public IMainDlgFrames {
public:
    explicit ProbeFrames(HWND main) : m_main(main) {}
    // Tokens are freed only here, not when a frame finishes. An address therefore cannot come back
    // for a later frame while this object lives, and a stale frame pointer never equals a new one.
    ~ProbeFrames() override {
        for (auto& [frame, token] : m_tokens) delete token;
    }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (msg == UM_CREATE_MIRROR_WINDOWS) {
            // wp and lp carry the addresses of the caller's two pointers. Both are cleared first,
            // so a refused request leaves them null.
            auto** play = reinterpret_cast<SDlgPlayWnd**>(wp);
            auto** frame = reinterpret_cast<SDlgFrame**>(lp);
            *play = nullptr;
            *frame = nullptr;
            // At the limit the main window is told by a posted message, which it handles only
            // after this call has returned. Result 1 means refused, 0 means created.
            if (m_table.IsDeviceLimitReached()) {
                ::PostMessageW(m_main, UM_DEVICE_LIMIT, 0, 0);
                result = 1;
                return TRUE;
            }
            // The address of this int serves as both the frame and the play window. It is good for
            // comparing and looking up, and must never be dereferenced as either type.
            auto* token = new int(0);
            auto* f = reinterpret_cast<SDlgFrame*>(token);
            m_table.Add(f, reinterpret_cast<SDlgPlayWnd*>(token));
            m_tokens[f] = token;
            *frame = f;
            *play = reinterpret_cast<SDlgPlayWnd*>(token);
            result = 0;
            return TRUE;
        }
        if (msg == UM_FRAME_FINISHED) {
            // The entry leaves the table, yet the message is reported as unhandled, so the caller
            // sees FALSE as for any message not dealt with here.
            m_table.Remove(reinterpret_cast<SDlgFrame*>(wp));
            return FALSE;
        }
        return FALSE;
    }
    size_t Count() const override { return m_table.Count(); }
    bool IsDeviceLimitReached() const override { return m_table.IsDeviceLimitReached(); }
    std::wstring DeviceName(SDlgFrame* frame) override {
        auto it = m_names.find(frame);
        return it == m_names.end() ? std::wstring() : it->second;
    }

    // Filled by the test; a frame without an entry gets an empty device name.
    std::map<SDlgFrame*, std::wstring> m_names;

private:
    HWND m_main;
    MirrorFrameTable m_table;
    std::map<SDlgFrame*, int*> m_tokens;
};

// Shared by the test and ProbeParts. The pointers are null until the matching factory method has
// run, and are valid only as long as the dialog keeps the object.
struct ProbeState {
    ProbeLog log;
    ProbePage* android = nullptr;
    ProbePage* ios = nullptr;
    ProbePage* device = nullptr;
    ProbeFrames* frames = nullptr;
    bool closingForUpdate = false;
    int queryClose = 1;
    int airPlayResult = 0;
    int settingsRuns = 0;
    bool realFrames = false;  // the program's frame factory in place of ProbeFrames
};

class ProbeParts : public IMainDlgParts {
public:
    explicit ProbeParts(ProbeState& s) : m_s(s) {}
    std::unique_ptr<CPageHandlerBase> MakeAndroidPage(CMainDlg&) override {
        auto p = std::make_unique<ProbePage>("android", m_s.log);
        // The plain pointer is noted before ownership passes to the caller; the other page
        // factories do the same.
        m_s.android = p.get();
        return p;
    }
    std::unique_ptr<CPageHandlerBase> MakeIOSPage(CMainDlg&) override {
        auto p = std::make_unique<ProbePage>("ios", m_s.log);
        m_s.ios = p.get();
        return p;
    }
    std::unique_ptr<CPageHandlerBase> MakeDevicePage(CMainDlg&) override {
        auto p = std::make_unique<ProbePage>("device", m_s.log);
        m_s.device = p.get();
        return p;
    }
    std::unique_ptr<SOUI::ISCtrlPartHandler> MakeCaptionBar(CMainDlg& main, SOUI::SWindow* part) override {
        return std::make_unique<ProbeBar>(&main, part, "caption", m_s.log);
    }
    std::unique_ptr<SOUI::ISCtrlPartHandler> MakeBottomBar(CMainDlg& main, SOUI::SWindow* part) override {
        return std::make_unique<ProbeBar>(&main, part, "bottom", m_s.log);
    }
    std::unique_ptr<IMainDlgFrames> MakeFrames(CMainDlg& main) override {
        // On this path m_s.frames stays null, so a test that asks for the real frames must not use
        // it.
        if (m_s.realFrames) return MakeProgramFrames(main);
        // The handle is copied now, so the main window must already be created, or the limit
        // message would have no window to go to.
        auto f = std::make_unique<ProbeFrames>(main.m_hWnd);
        m_s.frames = f.get();
        return f;
    }
    void StartAndroidPage(CPageHandlerBase&) override { m_s.log.Add("android:start"); }
    int StartAirPlay(CPageHandlerBase&) override {
        m_s.log.Add("ios:startairplay");
        return m_s.airPlayResult;
    }
    // No dialog opens; the run is only counted, so nothing blocks.
    void RunSettingsDialog(CMainDlg&) override { ++m_s.settingsRuns; }
    // The close questions are answered here from ProbeState, not by ProbeBar itself.
    bool IsClosingForUpdate(SOUI::ISCtrlPartHandler&) override { return m_s.closingForUpdate; }
    int QueryClose(SOUI::ISCtrlPartHandler&, bool force) override {
        m_s.log.Add(std::string("caption:queryclose ") + (force ? "1" : "0"));
        return m_s.queryClose;
    }

private:
    ProbeState& m_s;
};

// A Wi-Fi source with a fixed answer.
class FixedWlanSource : public IWlanSource {
public:
    bool ListNetworks(const std::string& name, std::vector<WlanNetworkEntry>& out) override {
        std::lock_guard<std::mutex> lock(m_lock);
        asked.push_back(name);
        // The list is handed over whatever readable says. Code that changes networks or reads
        // asked while a lookup may run on another thread must hold m_lock.
        out = networks;
        return readable;
    }
    std::mutex m_lock;
    bool readable = false;
    std::vector<WlanNetworkEntry> networks;
    std::vector<std::string> asked;
};

// The running modal message box, or null.
inline SOUI::SDlgTipChina* TopMessageBox() {
    HWND top = SOUI::CMgrModalStack::Instance()->GetTopWindow();
    // The cast yields null when the top modal window is some other kind of dialog, so callers
    // handle only message boxes.
    return top ? dynamic_cast<SOUI::SDlgTipChina*>(SOUI::SHostWnd::FromHwnd(top)) : nullptr;
}

// Answers every message box that opens while it lives with `answer`, keeping
// the lines of each.
class BoxAnswerer {
public:
    explicit BoxAnswerer(int answer) : m_answer(answer) {
        m_timer.setInterval(5);
        // The timer also fires inside a box's own modal loop, which is how a box gets answered
        // while the test's call is still waiting in it. The lambda holds this, and its connection
        // ends with the timer member.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            SOUI::SDlgTipChina* box = TopMessageBox();
            // A box not yet in its loop is left for a later tick. One already answered may still
            // be on top 5 ms later, and m_done keeps it from being recorded and ended twice.
            if (!box || !box->IsInModalLoop() || m_done.count(box)) return;
            m_done.insert(box);
            std::vector<std::wstring> lines;
            for (const auto& l : box->GetLines()) lines.push_back(l);
            boxes.push_back(lines);
            // Comes last, after the lines have been copied, because the box may go away once its
            // loop ends.
            box->EndDialog(m_answer);
        });
        m_timer.start();
    }
    std::vector<std::vector<std::wstring>> boxes;

private:
    int m_answer;
    QTimer m_timer;
    std::set<void*> m_done;
};

// AddRules names this path as the application, so the rules apply to the running test program.
inline std::wstring ProgramPathForTests() {
    std::wstring path;
    GetModulePath(path);
    return path;
}

// The toolkit and the program's resources, once per process.
class Toolkit {
public:
    static Toolkit& Get() {
        static Toolkit* t = new Toolkit();  // lives to the end of the process, like the program's
        return *t;
    }

private:
    Toolkit() {
        app = xt::StartProgramToolkit(program, globals);
        handler = new SOUI::CSouiRealWndHandler;
        app->SetRealWndHandler(handler);
        handler->Release();  // the application holds it
        // A caption layout with the window buttons the main window reacts to.
        std::filesystem::create_directories(dir.path() / "layoutglobal");
        // The buttons are 32 wide at steps of 36, which leaves gaps of 4. btn_max and btn_restore
        // share the place at -84, so only one of them should be visible at a time.
        std::ofstream(dir.path() / "layoutglobal" / "part_main_caption") << R"(<include>
          <window pos="0,0,-0,-0" colorBkgnd="#1F2A44">
            <imgbtn name="btn_min" pos="-120,8,@32,@32" colorBkgnd="#445577"/>
            <imgbtn name="btn_max" pos="-84,8,@32,@32" colorBkgnd="#445577"/>
            <imgbtn name="btn_restore" pos="-84,8,@32,@32" colorBkgnd="#445577"/>
            <imgbtn name="btn_close" pos="-48,8,@32,@32" colorBkgnd="#AA3333"/>
          </window></include>)";
        files.Init(dir.path().wstring());
        app->AddResProvider(&files);
    }

public:
    SOUI::CSouiRealWndHandler* handler = nullptr;

private:
    std::unique_ptr<SOUI::SApplication> app;
    std::unique_ptr<SOUI::IResProvider> program;
    SOUI::SGlobalUiLoaders globals;
    testsupport::TempDir dir{"tovanel-mainwnd-res"};
    SOUI::SResProviderFiles files;
};

// One main window with probes, made and initialised; destroyed with the harness.
class MainDlgHarness {
public:
    explicit MainDlgHarness(bool withRules = true) {
        Toolkit::Get();
        std::filesystem::create_directories(home.path() / ".local" / "share" / "Tovanel");
        fakeKelprep = home.path() / "fake-kelprep.sh";
        kelprepLog = home.path() / "kelprep.log";
        // The script appends each argument on its own line and then "---". A run with the
        // arguments "a" and "b" adds the three lines "a", "b" and "---".
        std::ofstream(fakeKelprep) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                                   << kelprepLog.string() << "'\necho --- >> '" << kelprepLog.string()
                                   << "'\nexit 0\n";
        // The stream above is a temporary and already closed, so the script is complete; without
        // the execute bit it could not be started.
        std::filesystem::permissions(fakeKelprep, std::filesystem::perms::owner_all);
        ruleStore = (home.path() / "firewall-rules.json").string();
        if (withRules) AddRules();
        SetWlanSource(&wlan);
    }
    ~MainDlgHarness() {
        // The window goes first, while the Wi-Fi source is still set. The source is then cleared,
        // because it points at a member that is about to die.
        Destroy();
        SetWlanSource(nullptr);
    }

    void AddRules() {
        CFirewallRuleStore store(ruleStore);
        // A rule covers one protocol, so TCP and UDP each get their own under the same name.
        // Passing withRules as false leaves the store without them.
        for (long protocol : {NET_FW_IP_PROTOCOL_TCP, NET_FW_IP_PROTOCOL_UDP}) {
            FirewallRuleData rule;
            rule.Name = L"Tovanel投屏";
            rule.ApplicationName = ProgramPathForTests();
            rule.Protocol = protocol;
            rule.Profiles = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
            rule.Enabled = true;
            store.Add(rule);
        }
    }

    // Creates the window (hidden) and sends it WM_INITDIALOG.
    CMainDlg& Make() {
        // Values such as adbBoundMs and ruleStore are copied into the dialog here, so a test
        // changes them before calling Make. Call Destroy before a second Make, since the
        // assignment alone would drop the old dialog without destroying its window first.
        dlg = std::make_unique<CMainDlg>(std::make_unique<ProbeParts>(state));
        dlg->m_setting.SetProbeProgram(L"/nonexistent/probe");
        dlg->SetKelprepPath(fakeKelprep.wstring());
        dlg->SetFirewallStorePath(ruleStore);
        dlg->SetAdbKillServerBoundMs(adbBoundMs);
        dlg->SetRealWndHandler(Toolkit::Get().handler);
        // On failure the dialog is returned without having received WM_INITDIALOG, so a test
        // should check its window handle.
        if (!dlg->Create(nullptr, 0, 0, 0, 0, 0, 0)) return *dlg;
        ::SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
        return *dlg;
    }
    void Destroy() {
        if (!dlg) return;
        // The window is destroyed while the object still lives, so the messages sent during
        // destruction find their handler. The check covers a window that the test has already
        // closed.
        if (::IsWindow(dlg->m_hWnd)) ::DestroyWindow(dlg->m_hWnd);
        dlg.reset();
    }

    // Find, Text and Visible use dlg unchecked, so they may be called only between Make and
    // Destroy.
    SOUI::SWindow* Find(const wchar_t* name) const { return dlg->FindChildByName(name); }
    std::wstring Text(const wchar_t* name) const {
        SOUI::SWindow* w = Find(name);
        // The marker tells a control that does not exist from one whose text is empty.
        return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring(L"<missing>");
    }
    bool Visible(const wchar_t* name) const {
        SOUI::SWindow* w = Find(name);
        return w && w->IsVisible(TRUE);
    }
    // Gives one flat list over all runs, with "---" closing each. If the helper never ran there is
    // no log file and the list is empty.
    std::vector<std::string> KelprepRuns() const {
        std::vector<std::string> args;
        std::ifstream in(kelprepLog);
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }

    // Member order matters: home comes first because dataHome is built from its path, and dlg
    // comes last so that it is destroyed before the state and sources it uses.
    testsupport::TempHome home;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", (home.path() / ".local" / "share").string()};
    testsupport::FakeAdbFolder adb;
    FixedWlanSource wlan;
    ProbeState state;
    std::filesystem::path fakeKelprep;
    std::filesystem::path kelprepLog;
    std::string ruleStore;
    DWORD adbBoundMs = CMainDlg::kAdbKillServerBoundMs;
    std::unique_ptr<CMainDlg> dlg;
};

}  // namespace mainwnd

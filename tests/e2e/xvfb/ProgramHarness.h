#pragma once
// Runs the real program the way a user does, but in a world of the test's
// own: a private home (data, configuration, runtime and state folders), a
// product profile whose log host is on loopback, the program's firewall rules
// already in place, the test's Xvfb as the display and a private network
// namespace around it. Collects the program's output lines and finds its
// windows on the X server.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessSpawn.h"
#include "support/NetnsPair.h"
#include "support/FakeSystemctl.h"
#include "support/TempDir.h"

struct _XDisplay;

namespace e2e {

// An X window id (Xlib's Window).
using XWindowId = unsigned long;

// The private folders and the environment that points the program at them.
class ProgramWorld {
public:
    ProgramWorld();
    ~ProgramWorld();

    const std::filesystem::path& Root() const { return m_dir.path(); }
    std::filesystem::path DataDir() const { return Root() / "data" / "Tovanel"; }
    std::filesystem::path ScratchDir() const { return DataDir() / "temp"; }
    std::filesystem::path RuntimeDir() const { return Root() / "runtime"; }
    // Variables every program started in this world gets (NAME=value).
    std::vector<std::string> Environment() const;
    // Writes profile.json with these members added (a JSON object's inside).
    void WriteProfile(const std::string& members);
    // Puts the program's firewall rules for this program file in place (as
    // the setup helper writes them), so that the main window does not ask.
    void AllowProgram(const std::string& programPath);
    // The system services the program asks about (avahi-daemon runs unless
    // the test says otherwise).
    testsupport::FakeSystemctl& Services() { return m_systemctl; }

private:
    testsupport::TempDir m_dir{"tovanel-e2e"};
    // The system services the program asks about (Bonjour's stand-in runs).
    testsupport::FakeSystemctl m_systemctl;
};

// One started program; its standard output and error are read as lines on a
// thread of its own. The destructor kills it when it still runs.
class ProgramProcess {
public:
    ProgramProcess() = default;
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // argv run with the world's environment (added to ours), in folder cwd
    // (empty: ours).
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::filesystem::path& cwd = {});
    // Waits for a line containing text; true when one came.
    bool WaitLine(const std::string& text, int ceilingMs);
    std::vector<std::string> Lines() const;
    std::string Output() const;
    // Its exit code; -1 when it was killed by a signal; false while it runs.
    bool WaitExit(int ceilingMs, int* exitCode);
    pid_t Pid() const { return m_process.Pid(); }
    // Closes its standard input (the programs that wait for it end).
    void CloseInput();

private:
    void ReadLoop(int fd);

    platform::SpawnedProcess m_process;
    int m_in = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_lines;  // guarded by m_mutex
    std::string m_partial;             // reader thread only
    bool m_ended = false;              // guarded by m_mutex
};

// The program as installed: a folder of its own holding the program and every
// file the build put beside it (hard links where possible), plus what a test
// adds beside it (the fake adb as "adb", the scrcpy server file). Removed again
// by the destructor.
class ProgramInstall {
public:
    ProgramInstall();
    ~ProgramInstall();
    ProgramInstall(const ProgramInstall&) = delete;
    ProgramInstall& operator=(const ProgramInstall&) = delete;

    const std::filesystem::path& Dir() const { return m_dir; }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    // Adds the build's program `from` beside the program as `as`.
    bool AddProgram(const std::string& from, const std::string& as);
    void WriteFile(const std::filesystem::path& relative, const std::string& bytes);

private:
    std::filesystem::path m_dir;
};

// A client of the program's test driver (app/startup/CTestDriver.h).
class DriverClient {
public:
    ~DriverClient();
    // Connects to "<runtime>/<name>.sock", retrying until ceilingMs.
    bool Open(const std::filesystem::path& runtimeDir, const std::string& name, int ceilingMs);
    // One request; the reply line ("" when the connection failed). The driver
    // drops a connection whose answer the program's UI thread kept back too
    // long (a busy machine): then the request is asked once more on a new one.
    std::string Ask(const std::string& request);
    // A "ok X Y W H" answer to request, waited for (re-asked) until ceilingMs.
    bool WaitRect(const std::string& request, int& x, int& y, int& w, int& h, int ceilingMs);

private:
    bool Connect();
    std::string AskOnce(const std::string& request);

    std::string m_path;
    int m_fd = -1;
};

// A real click (xdotool) at a point of the test's X screen.
bool ClickAt(int x, int y);
// A real key press (xdotool key NAME).
bool PressKey(const std::string& name);
// A real left-button drag: press at (x0,y0), move there in steps as a hand
// does (a window drag and a stroke both see the motion between), release at
// (x1,y1).
bool DragFromTo(int x0, int y0, int x1, int y1);
// Real key strokes that type text (xdotool type), to the window with the focus.
bool TypeText(const std::string& text);
// A key held down or let go (xdotool keydown / keyup NAME), for modifiers.
bool KeyDown(const std::string& name);
bool KeyUp(const std::string& name);

class XServer;

// A whole-program run with a cable phone: a world and an installed program
// with the fake adb beside it as "adb" (the phone "Galaxy S21"), the scrcpy
// server file, the usbmuxd service running (fake systemctl on PATH), the
// settings a user would have (an output folder, the frame's move tip seen),
// and the program's test driver switched on.
class CablePhoneRun {
public:
    // The home a user has after the first-use steps (the firewall rules of
    // the installed program in place, the settings above), or a fresh one
    // (no rules, no settings file: the program meets a new user).
    enum class Home { Used, Fresh };
    explicit CablePhoneRun(Home home = Home::Used);
    ~CablePhoneRun();

    ProgramWorld world;
    ProgramInstall install;
    DriverClient driver;
    std::filesystem::path OutDir() const { return world.Root() / "out"; }
    std::vector<std::string> Environment() const;

    // Starts the program in side "pc" of the pair and mirrors the phone as a
    // user does: the install guide answered, the device list opened, the
    // phone's connect button clicked. True once the frame shows the phone's
    // picture; otherwise false with the reason in `why`.
    bool StartAndMirror(ProgramProcess& program, const testsupport::NetnsPair& pair, XServer& x, std::string& why);
    // The steps of StartAndMirror for a test that starts the program itself:
    // the test driver opened (retried until ceilingMs), and, past the install
    // guide, the phone connected from the device list until its picture shows
    // (light: as for FrameShowsPicture; a first session shows its move tip over it).
    bool OpenDriver(int ceilingMs);
    bool ConnectFromDeviceList(ProgramProcess& program, XServer& x, std::string& why, double light = 1.0);
    // Clicks the install guide's 我已安装 (shown at a first run) once the main
    // window is where the program says; false with the reason in `why` when
    // the window is elsewhere or the guide stayed.
    bool AnswerInstallGuide(ProgramProcess& program, XServer& x, std::string& why);
    // Waits until the X server shows the main window where the program says
    // it is (a window manager places a fresh window after the program
    // showed it); false when it never did.
    bool MainWindowWhereProgramSays(ProgramProcess& program, XServer& x);
    // What the fake adb's scrcpy server sends (its server.conf), before the start.
    void SetPhoneStream(const std::string& conf);
    // A line added to the [PUBLIC] settings of config.ini ("keyboard=1"), before the start.
    void AddSetting(const std::wstring& line);
    // The control messages the phone read so far, as hex lines ("00 00 00 00 00 1D ...").
    std::vector<std::string> ControlLog() const;
    // The fake adb's state folder: its "log" of adb calls, the "control.log"
    // of the control messages the phone read, "server.pid" of its servers.
    std::filesystem::path PhoneState() const;
    // Unplugs the phone (adb lists it no more, its running server dies) or
    // plugs it in again.
    void UnplugPhone();
    void PlugPhone();
    // A click at the middle of what the driver finds for request.
    bool Click(const std::string& request);

    // The title of every mirror frame's window.
    static constexpr const char* kFrameTitle = "Tovanel投屏外部框体";
    // The name the AirPlay stand-in's control socket has in this run
    // (TOVANEL_AIRPLAY_SIM_CONTROL), for tools/airplaysim --socket.
    static std::string AirPlayControl();
    // Waits for a shown mirror frame of program that is not one of known; 0
    // when none came.
    XWindowId WaitNewFrame(XServer& x, pid_t program, const std::vector<XWindowId>& known, int ceilingMs);
    // Waits until the picture area of the mirror frame window shows a phone's
    // picture on the screen; with a ratio (width / height of the phone's
    // picture), also until the frame has taken the picture's shape.
    // light: the share of the picture's light that reaches the screen (under a
    // dimming layer less than 1; colours keep that share of their spread).
    bool FrameShowsPicture(XServer& x, XWindowId frame, int ceilingMs, double ratio = 0, double light = 1.0);
    // A driver request kept to one top-level window.
    static std::string In(const std::string& request, XWindowId window);

private:
    void WriteSettings();
    struct Fakes;
    std::unique_ptr<Fakes> m_fakes;
    std::wstring m_extraSettings;
};

// Pixels of clear colour (the phone's test pattern has them; the program's own
// pages do not fill a picture with them).
int ColourfulPixels(const std::vector<uint32_t>& pixels, double light = 1.0);

// The program binary and its helpers, and the argv prefix that runs a program
// in one side of the pair.
std::string BinPath(const std::string& name);

// The files below dir (all depths) whose extension is ext (".mp4").
std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& dir, const std::string& ext);

// The names (without folder) of the files mapped into a process: the
// libraries it has loaded.
std::set<std::string> MappedFileNames(pid_t pid);

// The X server of the test (the one DISPLAY names when it is made), for
// looking at the program's top-level windows.
class XServer {
public:
    XServer();
    ~XServer();
    bool Ok() const { return m_display != nullptr; }
    _XDisplay* Get() const { return m_display; }
    // Looks at another X server from now on (":N"; a Wayland session's
    // Xwayland): false when it cannot be reached.
    bool Connect(const std::string& display);

    // Top-level windows (children of the root, bottom to top) titled exactly
    // title (_NET_WM_NAME, else WM_NAME) whose process is pid (_NET_WM_PID; 0:
    // any); only mapped ones when viewable.
    std::vector<XWindowId> FindWindows(const std::string& title, pid_t pid, bool viewable);
    // Every top-level window of process pid that is mapped now (dialogs, covers, tips too).
    std::vector<XWindowId> ShownWindows(pid_t pid);
    // Waits until FindWindows gives one; 0 when none came.
    XWindowId WaitWindow(const std::string& title, pid_t pid, int ceilingMs);
    // The window's rectangle on the screen.
    bool Geometry(XWindowId w, int& x, int& y, int& width, int& height);
    // Whether a mapped top-level window of process pid lies exactly on the
    // rectangle (a window as the program's test driver reports it): the
    // program knows a window it has just shown before the X server shows it,
    // and a click sent in between lands on the window below.
    bool ShownAt(pid_t pid, int x, int y, int width, int height) { return WindowAt(pid, x, y, width, height) != 0; }
    // That window (0: none), e.g. to find a dialog the driver reports.
    XWindowId WindowAt(pid_t pid, int x, int y, int width, int height);
    // Every top-level window of process pid, one a line: id, title, whether
    // mapped, its rectangle and its manager's frame (for failure messages).
    std::string Describe(pid_t pid);
    // Asks the window to close as a window manager's close button does.
    bool SendDeleteWindow(XWindowId w);
    // Moves a top-level window, as a user would drag it (Xvfb has no window
    // manager that could).
    bool Move(XWindowId w, int x, int y);
    // Whether a window manager runs on the screen (it announced itself on
    // the root window).
    bool ManagerRuns();
    int ScreenWidth() const;
    int ScreenHeight() const;
    // Position of w among the root's children, bottom = 0; -1 when absent.
    int StackPosition(XWindowId w);
    // An own window of the test at the rectangle, mapped and raised.
    XWindowId CoverWith(int x, int y, int width, int height);
    void Destroy(XWindowId w);
    // The screen's pixels in the rectangle as 0xRRGGBB rows; empty when the
    // rectangle is not wholly on the screen.
    std::vector<uint32_t> Grab(int x, int y, int width, int height);
    // Writes the screen (the whole root window) as a PNG file.
    bool SaveScreen(const std::filesystem::path& file);

private:
    // Each child of the root, bottom to top, with the program's window in it
    // (under a window manager the manager's frame holds it; else the same).
    std::vector<std::pair<XWindowId, XWindowId>> TopLevels();
    // The programs' windows among them, by title (null: any), process (0:
    // any) and, when viewable, only mapped ones.
    std::vector<XWindowId> TopLevelsMatching(const std::string* title, pid_t pid, bool viewable);
    std::string Title(XWindowId w);
    // The process that made the window (_NET_WM_PID); 0 when it does not say.
    long Pid(XWindowId w);
    _XDisplay* m_display = nullptr;
};

// A click given again because the first did not do what it does. Tests wait
// until a window is where the program says before they click; a window
// manager may still move it after that, and then the second click is counted
// and reported. Without a manager nothing but the program moves a window: a
// click the program dropped is a fault, and the running test fails.
void ClickedAgain(XServer& x, const std::string& what);
// Clicks given again so far in this process.
int ClicksGivenAgain();
// How a second click is reported: the tests' own (a failure without a
// manager) replaces this; elsewhere it is a line on standard error.
void ReportClickedAgain(const std::string& what, bool managerRuns, int count);

// Closes the program's main window as a user does with the window manager's
// close button, and waits for the program to end (false when it did not).
// The main window ignores a close while its loading panel shows (the iPhone
// service still starting right after the start), so the close is asked for
// again, as the user would click again, until the program ends.
bool CloseMainWindowAndWaitExit(XServer& x, XWindowId main, ProgramProcess& program, int* exitCode);

// Where screenshots of the running program are kept after the test:
// $TOVANEL_TEST_ARTEFACTS, else "e2e-artefacts" in the build folder, in a
// folder of the running test's own (the tests run side by side and save
// screenshots of the same names); made when missing.
std::filesystem::path ArtefactDir();
// "Suite.Test" of the running test; empty outside a test.
std::string RunningTestName();

// The lines of wanted that appear in lines, in wanted's order; checking
// against wanted shows both missing and misplaced steps.
std::vector<std::string> InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted);

// Scrolls the mirror frame's toolbar (its down arrow, clicked for real) until
// the named button is wholly in view; false when it never came.
bool ScrollFrameToolbarTo(CablePhoneRun& run, const std::string& name);

// Starts run's program in side "pc" of the pair up to its main window, with
// the test driver connected and the first run's install guide answered;
// false with the reason in `why`.
bool StartToMainWindow(CablePhoneRun& run, ProgramProcess& program, const testsupport::NetnsPair& pair, XServer& x,
                       std::string& why);

}  // namespace e2e

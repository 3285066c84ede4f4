// Qt before Xlib: Xlib defines macros (Status, ...) that Qt's headers use as names.
#include <QImage>

#include "ProgramHarness.h"

#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/FakeSystemctl.h"
#include "support/Waits.h"

namespace e2e {

// ---- ProgramWorld

ProgramWorld::ProgramWorld() {
    // These folders come first because the later steps write into them: the device list, the
    // profile and the setup helper's rules. A folder that cannot be made throws and ends the
    // constructor.
    for (const char* sub : {"home", "data/Tovanel/temp", "config/Tovanel", "state", "runtime", "adb/bin", "adb/state"})
        std::filesystem::create_directories(Root() / sub);
    // The XDG rules want the runtime folder open to its owner alone, so the mode is set explicitly
    // instead of being left to the umask.
    chmod((Root() / "runtime").c_str(), 0700);
    // No real adb ever runs here: it would start a server that outlives the
    // test (in the test's namespace) and could reach real phones. The fake
    // one, with no phone attached, comes first on PATH.
    std::error_code ec;
    std::filesystem::create_symlink(BinPath("fakeadb"), Root() / "adb" / "bin" / "adb", ec);
    // Opening the file for writing is enough to create it empty, which stands for no phone
    // attached.
    std::ofstream(Root() / "adb" / "state" / "devices");
    // With no extra members this writes just the hosts block, so the loopback hosts are in place
    // before a program starts.
    WriteProfile("");
    m_systemctl.SetUnit("avahi-daemon.service", "LoadState=loaded\nActiveState=active\nSubState=running\n");
    // The program's firewall rules, as the setup helper writes them, so that
    // the main window does not ask for them.
    AllowProgram(BinPath("tovanel"));
}

// Runs the setup helper to its end, so the rules are in the state folder before the caller starts
// the program. The constructor does this for the build's own program; a test that runs a copy from
// a ProgramInstall calls it again with that copy's path.
void ProgramWorld::AllowProgram(const std::string& programPath) {
    // Has to name the same folder as TOVANEL_STATE_DIR in Environment(), or the helper would write
    // its rules where the program does not look.
    const std::string state = "TOVANEL_STATE_DIR=" + (Root() / "state").string();
    ProgramProcess kelprep;
    // The setup helper writes rules only for the program beside itself.
    const std::string helper = (std::filesystem::path(programPath).parent_path() / "kelprep").string();
    if (kelprep.Start({helper, "--type", "createrule", "--path", programPath, "--name", "Tovanel投屏"},
                      {state})) {
        int code = 0;
        kelprep.WaitExit(testsupport::CeilingMs(), &code);
    }
}

ProgramWorld::~ProgramWorld() = default;

// Gives NAME=value entries for env(1), which ProgramProcess::Start puts before the command. The
// two fake folders lead PATH so that their systemctl and adb are found before installed ones, and
// the caller's own PATH follows for everything else.
std::vector<std::string> ProgramWorld::Environment() const {
    return {
        "HOME=" + (Root() / "home").string(),
        "XDG_DATA_HOME=" + (Root() / "data").string(),
        "XDG_CONFIG_HOME=" + (Root() / "config").string(),
        "XDG_RUNTIME_DIR=" + RuntimeDir().string(),
        "XDG_DESKTOP_DIR=" + (Root() / "home").string(),
        "TOVANEL_STATE_DIR=" + (Root() / "state").string(),
        "FAKE_SYSTEMCTL_DIR=" + m_systemctl.Dir(),
        "TOVANEL_FAKEADB_STATE=" + (Root() / "adb" / "state").string(),
        "PATH=" + m_systemctl.BinFolder() + ":" + (Root() / "adb" / "bin").string() + ":" +
            (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
    };
}

// Replaces the whole profile. The argument is the inside of a JSON object without its braces: "a":
// 1 gives {"hosts": {...}, "a": 1}, and an empty string leaves out the comma too, so the result
// stays valid JSON.
void ProgramWorld::WriteProfile(const std::string& members) {
    // A crash would be reported to loopback, never to the maker's host.
    std::ofstream(Root() / "config" / "Tovanel" / "profile.json")
        << "{\"hosts\": {\"log\": \"http://127.0.0.1:9/\", \"api\": \"http://127.0.0.1:9/\", "
           "\"ads\": \"http://127.0.0.1:9/\", \"feedback\": \"http://127.0.0.1:9/\"}"
        << (members.empty() ? "" : ", ") << members << "}";
}

// ---- ProgramInstall

namespace {
// Together with the process id this keeps install folders apart: process 4321 makes
// e2e-install-4321-0, then e2e-install-4321-1. Test programs running side by side differ in the
// id.
std::atomic<int> g_installs{0};

// A hard link costs no space but shares its content with the build's file, so writing into a
// linked file in place would change the build's own. Linking fails across file systems or when the
// target exists; the copy, which may overwrite, covers both.
bool LinkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (!ec) return true;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}
}  // namespace

ProgramInstall::ProgramInstall() {
    // Beside the build's programs, so that hard links work.
    m_dir = testsupport::BinDir().parent_path() /
            ("e2e-install-" + std::to_string(getpid()) + "-" + std::to_string(g_installs++));
    // A process id can come round again, so a folder of the same name may remain from a run that
    // ended without its destructor.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    // Takes the regular files at the top of the build's program folder and leaves subfolders out;
    // a test adds what it needs below with WriteFile.
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::BinDir()))
        if (entry.is_regular_file()) LinkOrCopy(entry.path(), m_dir / entry.path().filename());
}

// Removing a hard link leaves the build's file in place. The error code overload keeps a failed
// removal from throwing out of the destructor.
ProgramInstall::~ProgramInstall() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

// Puts one of the build's programs into the install under another name, as CablePhoneRun does to
// make fakeadb the install's adb.
bool ProgramInstall::AddProgram(const std::string& from, const std::string& as) {
    std::error_code ec;
    // The old name goes first: linking onto an existing file fails, and the copy that follows
    // would then write into a file that may be linked to the build's own.
    std::filesystem::remove(m_dir / as, ec);
    return LinkOrCopy(testsupport::BinDir() / from, m_dir / as);
}

// The path may hold subfolders, such as scrcpy/scrcpy-server-release.apk; they are made on the
// way. Existing content is replaced, not added to.
void ProgramInstall::WriteFile(const std::filesystem::path& relative, const std::string& bytes) {
    std::filesystem::create_directories((m_dir / relative).parent_path());
    std::ofstream(m_dir / relative, std::ios::binary | std::ios::trunc) << bytes;
}

// ---- DriverClient

DriverClient::~DriverClient() {
    if (m_fd >= 0) close(m_fd);
}

// The program creates its socket some time after it starts, so the connection is tried until it is
// accepted or the ceiling passes. The path is kept in m_path, which lets Ask connect again later.
// The name e2e-driver becomes e2e-driver.sock in the runtime folder.
bool DriverClient::Open(const std::filesystem::path& runtimeDir, const std::string& name, int ceilingMs) {
    m_path = (runtimeDir / (name + ".sock")).string();
    return testsupport::WaitUntil([&] { return Connect(); }, std::chrono::milliseconds(ceilingMs));
}

bool DriverClient::Connect() {
    // An earlier connection is dropped first, so reconnecting leaks no descriptor and a failed
    // attempt leaves m_fd at -1, which AskOnce reads as not connected.
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address holds a fixed array that must also take the closing zero, hence >= and the +1 in
    // the copy. With Linux's 108 bytes, a path of 107 characters fits and one of 108 is refused.
    if (m_path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Fails as long as nobody listens on the socket. The descriptor is closed at once because Open
    // may come through here many times.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

// Returns the reply line, or an empty string when there is none. A first empty answer is taken as
// a lost connection and the request is sent once more on a new one, so a request may reach the
// program twice and should be one that can be repeated.
std::string DriverClient::Ask(const std::string& request) {
    if (m_path.empty()) return {};
    std::string reply = AskOnce(request);
    if (reply.empty() && Connect()) reply = AskOnce(request);
    return reply;
}

std::string DriverClient::AskOnce(const std::string& request) {
    if (m_fd < 0) return {};
    const std::string line = request + "\n";
    // MSG_NOSIGNAL turns writing to a program that has ended into an error return; without it
    // SIGPIPE would end the test program. A partly sent line counts as no answer.
    if (send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
    std::string reply;
    char c = 0;
    // Reads byte by byte so that nothing after the newline is taken from the socket, which spares
    // a buffer between calls. It blocks until a newline arrives or the connection ends, and a
    // reply cut off before its newline is dropped.
    while (recv(m_fd, &c, 1, 0) == 1) {
        if (c == '\n') return reply;
        reply += c;
    }
    return {};
}

// Repeats the request until the reply has the form "ok 10 20 300 40" with a width and height above
// zero; an element without a size counts as not laid out yet. The four numbers hold a usable
// rectangle only when this returns true, since a failed try may have written some of them.
bool DriverClient::WaitRect(const std::string& request, int& x, int& y, int& w, int& h, int ceilingMs) {
    return testsupport::WaitUntil(
        [&] {
            const std::string reply = Ask(request);
            return std::sscanf(reply.c_str(), "ok %d %d %d %d", &x, &y, &w, &h) == 4 && w > 0 && h > 0;
        },
        std::chrono::milliseconds(ceilingMs));
}

// Takes screen coordinates. True says that xdotool ran both commands, not that the program acted
// on the click, so callers check for an effect afterwards.
bool ClickAt(int x, int y) {
    const auto moved = testsupport::RunProcess({"xdotool", "mousemove", std::to_string(x), std::to_string(y)},
                                               std::chrono::seconds(30));
    const auto clicked = testsupport::RunProcess({"xdotool", "click", "1"}, std::chrono::seconds(30));
    return moved.exitCode == 0 && clicked.exitCode == 0;
}

bool PressKey(const std::string& name) {
    return testsupport::RunProcess({"xdotool", "key", name}, std::chrono::seconds(30)).exitCode == 0;
}

// The whole drag is one xdotool command chain, so the button stays down from the first point to
// the last. The pointer travels in twelve short steps because a single jump would give the program
// one motion event instead of a drag. The pauses add up to about 0.3 seconds.
bool DragFromTo(int x0, int y0, int x1, int y1) {
    constexpr int kSteps = 12;
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(x0), std::to_string(y0),
                                     "mousedown", "1"};
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing keeps the integer steps even and makes the last one exact:
        // from 0 to 100 the first step is 8, the sixth 50 and the twelfth 100.
        argv.insert(argv.end(), {"sleep", "0.02", "mousemove", std::to_string(x0 + (x1 - x0) * i / kSteps),
                                 std::to_string(y0 + (y1 - y0) * i / kSteps)});
    }
    // The short rest gives the program time to handle the last motion before the release arrives.
    argv.insert(argv.end(), {"sleep", "0.05", "mouseup", "1"});
    return testsupport::RunProcess(argv, std::chrono::seconds(30)).exitCode == 0;
}

// The "--" ends xdotool's options, so text that starts with a dash is typed as well. At 40 ms a
// key, the 60 second limit leaves room for roughly 1500 characters.
bool TypeText(const std::string& text) {
    return testsupport::RunProcess({"xdotool", "type", "--delay", "40", "--", text}, std::chrono::seconds(60))
               .exitCode == 0;
}

// The key stays pressed on the X server after xdotool has ended, so it affects later clicks and
// keys until KeyUp is called with the same name.
bool KeyDown(const std::string& name) {
    return testsupport::RunProcess({"xdotool", "keydown", name}, std::chrono::seconds(30)).exitCode == 0;
}

bool KeyUp(const std::string& name) {
    return testsupport::RunProcess({"xdotool", "keyup", name}, std::chrono::seconds(30)).exitCode == 0;
}

// ---- CablePhoneRun

namespace {
// Names both the phone's folder under props and its line in the devices file; the two must agree
// for the fake adb's answers to belong to the listed phone.
constexpr char kSerial[] = "R58M123ABC";
// One constant feeds both the package in the install and the fake adb's server.expected, so the
// two files cannot drift apart.
const std::string kServerBytes = "PK\x03\x04 a stand-in for the server package";
constexpr char kDriverName[] = "e2e-driver";
constexpr char kAirPlayControl[] = "e2e-airplay";

void WriteBytesAt(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}
}  // namespace

struct CablePhoneRun::Fakes {
    testsupport::TempDir adbState{"e2e-fakeadb"};
    testsupport::TempDir sysfs{"e2e-sysfs"};
    testsupport::FakeSystemctl systemctl;
};

// Sets up the fake phone and the install before any program starts. Home::Fresh stops ahead of the
// firewall rules, the output folder and the settings, which leaves the program with what a first
// run finds.
CablePhoneRun::CablePhoneRun(Home home) : m_fakes(std::make_unique<Fakes>()) {
    const std::filesystem::path adb = m_fakes->adbState.path();
    PlugPhone();
    WriteBytesAt(adb / "props" / kSerial / "ro.product.brand", "samsung\n");
    WriteBytesAt(adb / "props" / kSerial / "ro.product.model", "Galaxy S21\n");
    WriteBytesAt(adb / "server.expected", kServerBytes);
    WriteBytesAt(adb / "server.conf", "frames=8\naudio_packets=6\nname=Galaxy S21\n");
    m_fakes->systemctl.SetUnit("usbmuxd.service", "LoadState=loaded\nActiveState=active\nSubState=running\n");
    // The fake takes the name adb inside the install. UnplugPhone recognises its servers by
    // exactly this path.
    install.AddProgram("fakeadb", "adb");
    install.WriteFile("scrcpy/scrcpy-server-release.apk", kServerBytes);
    if (home == Home::Fresh) return;
    world.AllowProgram(install.Path("tovanel"));
    std::filesystem::create_directories(OutDir());
    WriteSettings();
}

// Has to be defined here, below Fakes: destroying m_fakes needs the complete type, which only this
// source file has.
CablePhoneRun::~CablePhoneRun() = default;

// Builds the whole file anew from the fixed settings and the lines collected by AddSetting, so
// calling it again cannot double an entry.
void CablePhoneRun::WriteSettings() {
    // The settings a user would have: an output folder of their choice and
    // the frame's move tip seen (reverse control keeps its default: on).
    const std::wstring ini =
        L"[PUBLIC]\r\nknowtip=3\r\noutdir=" + OutDir().wstring() + L"\r\n" + m_extraSettings;
    // The file is UTF-16 with the low byte first, opened by the byte order mark FF FE. 'k' becomes
    // 6B 00 and 投 (U+6295) becomes 95 62. Two bytes are written per character, so the text has to
    // stay within U+FFFF.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : ini) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    WriteBytesAt(world.DataDir() / "config.ini", bytes);
}

// Takes one line without its line break. Lines are kept in order and follow the fixed ones, so
// they belong to [PUBLIC] unless a line opens another section. The file is written whole, and
// anything else stored in it meanwhile is lost.
void CablePhoneRun::AddSetting(const std::wstring& line) {
    m_extraSettings += line + L"\r\n";
    WriteSettings();
}

// A log that does not exist yet gives an empty list, the same as one without entries.
std::vector<std::string> CablePhoneRun::ControlLog() const {
    std::vector<std::string> lines;
    std::ifstream in(m_fakes->adbState.path() / "control.log");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> CablePhoneRun::Environment() const {
    std::vector<std::string> env = world.Environment();
    // The list already holds this name with the world's phoneless adb folder. env(1) applies
    // assignments in order and the later one wins, so this one has to be appended after the
    // world's entries.
    env.push_back("TOVANEL_FAKEADB_STATE=" + m_fakes->adbState.str());
    env.push_back("TOVANEL_USB_SYSFS=" + m_fakes->sysfs.str());
    env.push_back(std::string("TOVANEL_TEST_DRIVER=") + kDriverName);
    env.push_back(std::string("TOVANEL_AIRPLAY_SIM_CONTROL=") + kAirPlayControl);
    // Several phones play at once: SDL's dummy driver opens only one device
    // (a second phone would get the program's "no sound" box), its disk
    // driver any number.
    env.push_back("SDL_AUDIODRIVER=disk");
    env.push_back("SDL_DISKAUDIOFILE=/dev/null");
    // Under the sanitizers: the GL driver SDL loads and unloads again leaves
    // allocations the leak checker cannot even name (unknown module); the
    // program's own leak check is the entry test's, which shows no picture.
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    return env;
}

// Replaces the whole file, so settings that should stay, such as the name the constructor writes,
// have to be given again.
void CablePhoneRun::SetPhoneStream(const std::string& conf) {
    WriteBytesAt(m_fakes->adbState.path() / "server.conf", conf);
}

std::filesystem::path CablePhoneRun::PhoneState() const { return m_fakes->adbState.path(); }

// The device list is emptied before the servers are ended, so a program that looks for the phone
// after losing its server no longer finds it listed.
void CablePhoneRun::UnplugPhone() {
    WriteBytesAt(PhoneState() / "devices", "");
    // The servers the program started through the fake adb; each pid is read
    // once (the file is emptied), and only a process that still is that adb
    // is ended, never one that took over a freed pid.
    std::ifstream pids(PhoneState() / "server.pid");
    for (pid_t pid; pids >> pid;) {
        // The kernel separates the arguments in cmdline with zero bytes, so reading up to the
        // first zero gives the program's path. If the process has gone, the file does not open,
        // the path stays empty and nothing is killed.
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string argv0;
        std::getline(cmdline, argv0, '\0');
        if (argv0 == install.Path("adb")) kill(pid, SIGKILL);
    }
    WriteBytesAt(PhoneState() / "server.pid", "");
}

void CablePhoneRun::PlugPhone() { WriteBytesAt(PhoneState() / "devices", std::string(kSerial) + "\tdevice\n"); }

// Waits for the element to have a size, then clicks its middle: at x 100 with width 40 the click
// lands on 120. The position is the one last reported, so a window that still moves can make it
// miss.
bool CablePhoneRun::Click(const std::string& request) {
    int cx = 0, cy = 0, cw = 0, ch = 0;
    return driver.WaitRect(request, cx, cy, cw, ch, 30000) && ClickAt(cx + cw / 2, cy + ch / 2);
}

// Compares two views of the same window: where the program believes it is and where the X server
// shows it. Clicks are aimed by the program's coordinates, so they go astray until both agree. The
// inner wait is short so that both are read again often.
bool CablePhoneRun::MainWindowWhereProgramSays(ProgramProcess& program, XServer& x) {
    return testsupport::WaitUntil([&] {
        int mx = 0, my = 0, mw = 0, mh = 0;
        return driver.WaitRect("window LAYOUT:XML_MAINWND", mx, my, mw, mh, 1000) &&
               x.ShownAt(program.Pid(), mx, my, mw, mh);
    });
}

bool CablePhoneRun::AnswerInstallGuide(ProgramProcess& program, XServer& x, std::string& why) {
    // The user clicks 我已安装 once the main window is where the program says
    // it is (a window manager places the fresh window first).
    if (!MainWindowWhereProgramSays(program, x))
        return why = "the main window is not where the program says: " + driver.Ask("window LAYOUT:XML_MAINWND") +
                     "\n" + x.Describe(program.Pid()),
               false;
    // The click has worked once the driver no longer finds the button, not when xdotool returns.
    // In the failures here the comma expression stores the reason in why and returns false.
    if (!Click("find btn_installed") ||
        !testsupport::WaitUntil([&] { return driver.Ask("find btn_installed") == "err none"; })) {
        x.SaveScreen(ArtefactDir() / "e2e-guide-stayed.png");
        return why = "the install guide stayed: button " + driver.Ask("find btn_installed") + "\n" +
                     x.Describe(program.Pid()),
               false;
    }
    return true;
}

// Takes a program from start to a visible phone picture; why is set by the step that fails. The
// order matters: the driver answers only once the program runs, and the install guide has to be
// gone before the device list is used.
bool CablePhoneRun::StartAndMirror(ProgramProcess& program, const testsupport::NetnsPair& pair, XServer& x,
                                   std::string& why) {
    if (!program.Start(pair.In("pc", {install.Path("tovanel")}), Environment())) return why = "no start", false;
    if (!x.WaitWindow("Tovanel投屏", program.Pid(), 60000)) return why = "no main window", false;
    // The result is held back until the screenshot is saved, so a run without a driver still
    // leaves a picture to look at.
    const bool driven = OpenDriver(30000);
    x.SaveScreen(ArtefactDir() / "e2e-main-window.png");
    if (!driven) return why = "no test driver", false;
    // A first run shows the companion app's install guide: the user says it is installed.
    if (!AnswerInstallGuide(program, x, why)) return false;
    return ConnectFromDeviceList(program, x, why);
}

bool CablePhoneRun::OpenDriver(int ceilingMs) { return driver.Open(world.RuntimeDir(), kDriverName, ceilingMs); }

// Opens the device list, presses connect in the first row and waits until the frame shows the
// phone. Pass a light below 1 when the picture is expected to be dimmer; it lowers the limits in
// ColourfulPixels.
bool CablePhoneRun::ConnectFromDeviceList(ProgramProcess& program, XServer& x, std::string& why, double light) {
    // The device list, and the phone's row there: its connect button.
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (!Click("find btn_device") || !driver.WaitRect("item lv_devicelist 0", rx, ry, rw, rh, 60000))
        return why = "the phone is not listed", false;
    x.SaveScreen(ArtefactDir() / "e2e-device-list.png");
    // The row's connect button acts on the press: the row shows the phone
    // connecting, a frame opens. A click that did neither did not arrive; it
    // is given again only where a window manager may have moved the window
    // (counted, and a failure without one).
    const auto clickConnect = [&] {
        // The button is looked up afresh on each call, since the second click is meant for a
        // window that may have moved after the first.
        int bx = 0, by = 0, bw = 0, bh = 0;
        return MainWindowWhereProgramSays(program, x) && driver.WaitRect("find btn_connect", bx, by, bw, bh, 30000) &&
               ClickAt(bx + bw / 2, by + bh / 2);
    };
    const auto clickTaken = [&] {
        // One of three signs is enough: the button's text is no longer the resting 连接, a frame
        // window exists, even an unmapped one, or the picture element is there. An error reply
        // alone proves nothing, because the button may just be out of reach for a moment.
        return testsupport::WaitUntil([&] {
            const std::string button = driver.Ask("text btn_connect");
            return (button.rfind("ok ", 0) == 0 && button != "ok 连接") ||
                   !x.FindWindows(kFrameTitle, program.Pid(), false).empty() ||
                   driver.Ask("find real_phone").rfind("ok ", 0) == 0;
        });
    };
    if (!clickConnect()) return why = "no connect button: " + driver.Ask("text btn_connect"), false;
    if (!clickTaken()) {
        x.SaveScreen(ArtefactDir() / "e2e-click-not-taken.png");
        ClickedAgain(x, "the row's 连接 (" + driver.Ask("text btn_connect") + ")");
        // Short-circuiting keeps the order: the wait for an effect starts after the second click
        // was really given.
        if (!clickConnect() || !clickTaken())
            return why = "the row's connect button took no click: " + driver.Ask("text btn_connect") +
                         ", no frame opened",
                   false;
    }
    x.SaveScreen(ArtefactDir() / "e2e-row-clicked.png");
    // The frame is placed (and may move) after it opens: its picture is looked
    // up afresh each time.
    int fx = 0, fy = 0, fw = 0, fh = 0;
    // More than a tenth of the area has to be colourful: 300 by 600 is 180000 pixels, so over
    // 18000. A frame partly off the screen gives no pixels from Grab and therefore counts as not
    // shown yet.
    const bool shown = testsupport::WaitUntil([&] {
        return driver.WaitRect("find real_phone", fx, fy, fw, fh, 1000) &&
               ColourfulPixels(x.Grab(fx, fy, fw, fh), light) > fw * fh / 10;
    });
    // A failure's picture keeps a name of its own: later passing runs would overwrite the usual one.
    x.SaveScreen(ArtefactDir() / (shown ? "e2e-mirror-frame.png" : "e2e-mirror-frame-no-picture.png"));
    if (!shown)
        return why = "the frame shows no picture of the phone (frames open: " +
                     std::to_string(x.FindWindows(kFrameTitle, program.Pid(), false).size()) +
                     ", connect button: " + driver.Ask("text btn_connect") + ", picture: " +
                     driver.Ask("find real_phone") + ", row: " + driver.Ask("item lv_devicelist 0") + ")",
               false;
    return true;
}

std::string CablePhoneRun::AirPlayControl() { return kAirPlayControl; }

// Aims a driver request at one window when several frames are open: "find real_phone" for window
// 4194310 becomes "find real_phone @4194310", with the id in decimal.
std::string CablePhoneRun::In(const std::string& request, XWindowId window) {
    return request + " @" + std::to_string(window);
}

// The caller lists the frames that exist before it triggers a new one; a window outside that list
// is the new frame. If several appeared, the last in stacking order, the topmost, is returned. 0
// means that the ceiling passed.
XWindowId CablePhoneRun::WaitNewFrame(XServer& x, pid_t program, const std::vector<XWindowId>& known,
                                      int ceilingMs) {
    XWindowId found = 0;
    testsupport::WaitUntil(
        [&] {
            for (XWindowId w : x.FindWindows(kFrameTitle, program, true))
                if (std::find(known.begin(), known.end(), w) == known.end()) found = w;
            return found != 0;
        },
        std::chrono::milliseconds(ceilingMs));
    return found;
}

bool CablePhoneRun::FrameShowsPicture(XServer& x, XWindowId frame, int ceilingMs, double ratio, double light) {
    // The frame may still be settling (placed, sized to the picture's ratio):
    // its picture area is looked up afresh each time.
    return testsupport::WaitUntil(
        [&] {
            int fx = 0, fy = 0, fw = 0, fh = 0;
            if (!driver.WaitRect(In("find real_phone", frame), fx, fy, fw, fh, 1000)) return false;
            // A ratio of 0 skips this check. Otherwise width over height may be off by 3 percent:
            // for 0.5 anything from 0.485 to 0.515 passes, such as 300 by 600. WaitRect has ruled
            // out a height of 0.
            if (ratio > 0 && std::abs(static_cast<double>(fw) / fh - ratio) > ratio * 0.03) return false;
            return ColourfulPixels(x.Grab(fx, fy, fw, fh), light) > fw * fh / 10;
        },
        std::chrono::milliseconds(ceilingMs));
}

// Counts pixels whose strongest and weakest channel lie far apart, which leaves out black, white
// and grey. With light 1, (200, 60, 50) has a spread of 150 and counts, while (30, 120, 220) is
// taken for the program's own blue and does not. A light of 0.5 halves both limits, to 20 and 40.
int ColourfulPixels(const std::vector<uint32_t>& pixels, double light) {
    const int spread = static_cast<int>(40 * light), blueRed = static_cast<int>(80 * light);
    int n = 0;
    for (uint32_t p : pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
        n += hi - lo > spread && !(b > r && b > g && r < blueRed);  // not the program's blue
    }
    return n;
}

std::string BinPath(const std::string& name) { return (testsupport::BinDir() / name).string(); }

// Keeps the part after the last slash, so libraries can be looked up by file name. Mappings
// without a path, such as the heap, have no slash and are skipped, and the set merges the several
// mappings of one file. A process that has gone gives an empty set.
std::set<std::string> MappedFileNames(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (const size_t slash = line.rfind('/'); slash != std::string::npos) names.insert(line.substr(slash + 1));
    return names;
}

// The extension includes its dot, as in ".png". A folder that is missing or cannot be read further
// ends the search, and what was found up to then is returned in no particular order.
std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& dir, const std::string& ext) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ext) found.push_back(it->path());
    return found;
}

// ---- ProgramProcess

ProgramProcess::~ProgramProcess() {
    // A child still running is killed and reaped before the reader is joined. The reader ends when
    // the write end of the output pipe is closed, so joining first could wait for as long as the
    // child lives.
    if (m_process.IsStarted()) {
        int status = 0;
        if (!m_process.WaitExit(0, &status)) {
            m_process.Kill();
            m_process.WaitExit(-1, &status);
        }
    }
    CloseInput();
    // Destroying a thread that was not joined would end the test program, and the reader uses this
    // object's members until it returns.
    if (m_reader.joinable()) m_reader.join();
}

// Close-on-exec keeps this process's pipe ends out of children started meanwhile. A stray copy of
// the output's write end would keep the reader from seeing the end of the output. False means that
// nothing was started and both pipes are closed again.
bool ProgramProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::filesystem::path& cwd) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // The child's environment and folder: env(1) sets both and execs argv
    // (no shell; the arguments stay a vector).
    std::vector<std::string> full = {"/usr/bin/env"};
    // Options come before the assignments: env(1) takes the first word that is neither an option
    // nor NAME=value as the command.
    if (!cwd.empty()) {
        full.push_back("--chdir");
        full.push_back(cwd.string());
    }
    full.insert(full.end(), environment.begin(), environment.end());
    full.insert(full.end(), argv.begin(), argv.end());
    platform::SpawnStdio stdio;
    // Standard output and error share one pipe, so their lines land in a single list in the order
    // in which the child wrote them.
    stdio.in = in[0];
    stdio.out = out[1];
    stdio.err = out[1];
    const int rc = m_process.Spawn(full, stdio);
    // The child has its own copies now. If this process kept the write end open, the reader would
    // wait for ever after the child had ended.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    m_in = in[1];
    // The read end belongs to the reader from here on, and ReadLoop closes it. The descriptor is
    // captured by value because the local array is gone when Start returns.
    m_reader = std::thread([this, fd = out[0]] { ReadLoop(fd); });
    return true;
}

// Runs on the reader thread. m_partial is used by this thread, so it is filled outside the lock;
// m_lines and m_ended are shared with the waiting test and change under m_mutex.
void ProgramProcess::ReadLoop(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        m_partial.append(buf, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(m_mutex);
        // A read may end in the middle of a line: "ab\ncd" adds "ab" and leaves "cd" until its
        // newline arrives.
        for (size_t nl; (nl = m_partial.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_partial.substr(0, nl));
            m_partial.erase(0, nl + 1);
        }
        m_cond.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A last line without a newline still counts. It is stored in the same locked step as m_ended,
    // so a waiter that sees the end has every line before it.
    if (!m_partial.empty()) m_lines.push_back(m_partial);
    m_ended = true;
    m_cond.notify_all();
}

// Finds the text anywhere in a line, lines printed before the call included, so a match does not
// prove that the text is new. It returns false early once the output has ended. A ceiling of 0
// just looks at what has arrived.
bool ProgramProcess::WaitLine(const std::string& text, int ceilingMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t seen = 0;
    const auto until = std::chrono::steady_clock::now() + testsupport::Ceiling(std::chrono::milliseconds(ceilingMs));
    for (;;) {
        // The count of lines already searched survives the wake-ups, so just the new ones are
        // looked at after each wait.
        for (; seen < m_lines.size(); ++seen)
            if (m_lines[seen].find(text) != std::string::npos) return true;
        if (m_ended) return false;
        // Lines may have been added between the timeout and getting the lock back, so they are
        // searched once more before giving up.
        if (m_cond.wait_until(lock, until) == std::cv_status::timeout) {
            for (; seen < m_lines.size(); ++seen)
                if (m_lines[seen].find(text) != std::string::npos) return true;
            return false;
        }
    }
}

std::vector<std::string> ProgramProcess::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

// Goes through Lines(), which takes the lock itself; calling this with m_mutex held would
// deadlock.
std::string ProgramProcess::Output() const {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
}

// False means still running, and exitCode is left as it was, which is why the tests start it at
// -2. An end by a signal gives -1. A negative ceiling waits without limit; other values go through
// the test support's ceiling first.
bool ProgramProcess::WaitExit(int ceilingMs, int* exitCode) {
    int status = 0;
    if (!m_process.WaitExit(ceilingMs < 0 ? -1 : testsupport::CeilingMs(ceilingMs), &status)) return false;
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Closing the pipe lets a child that reads its input see the end of it. Setting -1 makes a second
// call, as from the destructor, harmless.
void ProgramProcess::CloseInput() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
}

// ---- XServer

namespace {
// The program's windows come and go while the test looks at them: a request
// about a window that has just gone fails, and must not end the test program
// (Xlib's default handler exits).
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

// Opens the display named by DISPLAY and may end up without a connection, which has to be checked
// before other calls. The error handler is one for the whole process, not for this connection.
XServer::XServer() : m_display(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreXError); }

XServer::~XServer() {
    if (m_display) XCloseDisplay(m_display);
}

// Moves to another X server. Window ids obtained before belong to the old one and mean nothing
// here.
bool XServer::Connect(const std::string& display) {
    if (m_display) XCloseDisplay(m_display);
    m_display = XOpenDisplay(display.c_str());
    return m_display != nullptr;
}

std::string XServer::Title(Window w) {
    Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The UTF-8 name is tried first because the older WM_NAME, read below, may not carry a title
    // such as Tovanel投屏 intact. The length of 1024 counts four-byte units, so up to 4096 bytes are
    // read.
    if (XGetWindowProperty(m_display, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(m_display, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

long XServer::Pid(Window w) {
    Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long owner = 0;
    if (XGetWindowProperty(m_display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        // Xlib hands out 32-bit properties as an array of long, eight bytes each on 64-bit
        // systems, so the value is read as a long. A window without the property gives 0.
        if (n == 1) owner = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return owner;
}

// Pairs each child of the root with the program's window inside it; without a window manager the
// two are the same. The list runs from the bottom of the stack to the top, which StackPosition and
// WaitWindow depend on.
std::vector<std::pair<Window, Window>> XServer::TopLevels() {
    std::vector<std::pair<Window, Window>> found;
    if (!m_display) return found;
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    const auto hasState = [&](Window w) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // A length of zero asks for the property's type without its data; None says that the
        // window does not have it.
        const bool has = XGetWindowProperty(m_display, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &n,
                                            &after, &data) == Success &&
                         type != None;
        if (data) XFree(data);
        return has;
    };
    // Under a window manager the program's window is a descendant of the
    // manager's frame (the window carrying WM_STATE); without one it is the
    // root's child itself.
    std::function<Window(Window, int)> clientOf = [&](Window w, int depth) -> Window {
        // The window itself is tested before its children, so the search stops at the outermost
        // one with WM_STATE and does not descend into the program's own subwindows.
        if (hasState(w)) return w;
        if (depth == 0) return 0;
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        Window client = 0;
        if (XQueryTree(m_display, w, &r, &p, &kids, &n))
            for (unsigned i = 0; i < n && !client; ++i) client = clientOf(kids[i], depth - 1);
        if (kids) XFree(kids);
        return client;
    };
    Window root = DefaultRootWindow(m_display), parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        // Searches three levels below the root's child. When nothing there carries WM_STATE, that
        // child stands for itself.
        const Window client = clientOf(children[i], 3);
        found.emplace_back(children[i], client ? client : children[i]);
    }
    if (children) XFree(children);
    return found;
}

std::vector<Window> XServer::FindWindows(const std::string& title, pid_t pid, bool viewable) {
    return TopLevelsMatching(&title, pid, viewable);
}

std::vector<Window> XServer::ShownWindows(pid_t pid) { return TopLevelsMatching(nullptr, pid, true); }

// A null title or a pid of 0 leaves that test out. Windows come back in stacking order, the
// topmost last.
std::vector<Window> XServer::TopLevelsMatching(const std::string* title, pid_t pid, bool viewable) {
    std::vector<Window> found;
    for (const auto& [frame, w] : TopLevels()) {
        if (title && Title(w) != *title) continue;
        XWindowAttributes attrs;
        // Viewable means that the window and its ancestors are mapped. A window that has gone
        // since it was listed fails the query and is skipped.
        if (viewable && (!XGetWindowAttributes(m_display, w, &attrs) || attrs.map_state != IsViewable)) continue;
        if (pid && Pid(w) != pid) continue;
        found.push_back(w);
    }
    return found;
}

// Considers viewable windows and takes the topmost if several match. 0 means that none appeared in
// time.
Window XServer::WaitWindow(const std::string& title, pid_t pid, int ceilingMs) {
    Window w = 0;
    testsupport::WaitUntil(
        [&] {
            const auto all = FindWindows(title, pid, true);
            w = all.empty() ? 0 : all.back();
            return w != 0;
        },
        std::chrono::milliseconds(ceilingMs));
    return w;
}

bool XServer::Geometry(Window w, int& x, int& y, int& width, int& height) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m_display, w, &attrs)) return false;
    Window child;
    // The attributes give a position relative to the parent, which under a window manager is its
    // frame. Translating the window's own corner to the root gives screen coordinates: at 4, 24 in
    // a borderless frame at 100, 200 it is 104, 224.
    XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    width = attrs.width;
    height = attrs.height;
    return true;
}

// Wants position and size to match exactly, without tolerance, so a window still being placed
// gives 0 and the caller has to ask again.
Window XServer::WindowAt(pid_t pid, int x, int y, int width, int height) {
    for (const auto& [frame, w] : TopLevels()) {
        XWindowAttributes attrs;
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (XGetWindowAttributes(m_display, w, &attrs) && attrs.map_state == IsViewable && Pid(w) == pid &&
            Geometry(w, wx, wy, ww, wh) && wx == x && wy == y && ww == width && wh == height)
            return w;
    }
    return 0;
}

// Lists the process's windows for failure messages. A window that vanishes meanwhile is shown with
// zeros instead of ending the listing.
std::string XServer::Describe(pid_t pid) {
    std::ostringstream out;
    for (const auto& [frame, w] : TopLevels()) {
        if (Pid(w) != pid) continue;
        XWindowAttributes attrs;
        int wx = 0, wy = 0, ww = 0, wh = 0;
        const bool viewable = XGetWindowAttributes(m_display, w, &attrs) && attrs.map_state == IsViewable;
        Geometry(w, wx, wy, ww, wh);
        out << "  0x" << std::hex << w << std::dec << " \"" << Title(w) << "\" " << (viewable ? "mapped" : "unmapped")
            << " at " << wx << " " << wy << " " << ww << " " << wh;
        if (frame != w) {
            int fx = 0, fy = 0, fw = 0, fh = 0;
            Geometry(frame, fx, fy, fw, fh);
            out << " in frame 0x" << std::hex << frame << std::dec << " at " << fx << " " << fy << " " << fw << " " << fh;
        }
        out << "\n";
    }
    return out.str();
}

// Repeats the close request, since the program may not act on one that comes at a bad moment;
// thirty tries of two seconds make about a minute, before scaling. A window already gone does not
// stop the loop: its error arrives later and is dropped by IgnoreXError, so the program still gets
// time to end.
bool CloseMainWindowAndWaitExit(XServer& x, XWindowId main, ProgramProcess& program, int* exitCode) {
    for (int tries = 0; tries < 30; ++tries) {
        if (!x.SendDeleteWindow(main)) return false;
        if (program.WaitExit(2000, exitCode)) return true;
    }
    return false;
}

bool XServer::SendDeleteWindow(Window w) {
    // Asks the window to close through the WM_DELETE_WINDOW protocol, as a window manager does.
    // The program can then run its own shutdown, which destroying the window from here would
    // bypass.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(m_display, w, False, NoEventMask, &e) != 0;
    // The event waits in Xlib's buffer until something sends it; the caller goes on to wait for
    // the process, not for X, so it is flushed here.
    XFlush(m_display);
    return sent;
}

bool XServer::Move(Window w, int x, int y) {
    const bool moved = XMoveWindow(m_display, w, x, y) != 0;
    // Waits until the server has handled the request. A window manager may still place the window
    // differently afterwards, so the return value does not confirm the new position.
    XSync(m_display, False);
    return moved;
}

bool XServer::ManagerRuns() {
    // Every manager holds the screen's window-manager selection while it runs.
    return XGetSelectionOwner(m_display, XInternAtom(m_display, "WM_S0", False)) != None;
}

namespace {
std::atomic<int> g_clickedAgain{0};
}  // namespace

// A weak default: a program that defines this function normally replaces it at link time and can
// treat repeated clicks in its own way, for instance as a failure when no manager runs.
__attribute__((weak)) void ReportClickedAgain(const std::string& what, bool managerRuns, int count) {
    std::fprintf(stderr, "e2e: clicked again (%d so far, %s): %s\n", count,
                 managerRuns ? "under a window manager" : "no window manager", what.c_str());
}

// The counter is raised before the report, so the reported number includes this click.
void ClickedAgain(XServer& x, const std::string& what) { ReportClickedAgain(what, x.ManagerRuns(), ++g_clickedAgain); }

int ClicksGivenAgain() { return g_clickedAgain.load(); }

int XServer::ScreenWidth() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }

int XServer::ScreenHeight() const { return DisplayHeight(m_display, DefaultScreen(m_display)); }

// 0 is the bottom and larger numbers lie higher. The id may be the frame's or the program's
// window's. An unknown window gives -1 and so compares as below every listed one.
int XServer::StackPosition(Window w) {
    const auto all = TopLevels();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].first == w || all[i].second == w) return static_cast<int>(i);
    return -1;
}

Window XServer::CoverWith(int x, int y, int width, int height) {
    const int screen = DefaultScreen(m_display);
    Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0x804020);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    // Set before the window is mapped, because a window manager would otherwise take it over,
    // frame it and perhaps place it elsewhere.
    XChangeWindowAttributes(m_display, w, CWOverrideRedirect, &attrs);
    (void)screen;
    XMapRaised(m_display, w);
    // After this the server has the window on top, so a stack position asked for next already
    // includes it. The caller removes it with Destroy.
    XSync(m_display, False);
    return w;
}

void XServer::Destroy(Window w) {
    XDestroyWindow(m_display, w);
    XSync(m_display, False);
}

std::vector<uint32_t> XServer::Grab(int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    // Only what lies on the screen can be read.
    const int screenW = DisplayWidth(m_display, DefaultScreen(m_display));
    const int screenH = DisplayHeight(m_display, DefaultScreen(m_display));
    // It is all or nothing: on a screen 1920 wide, x 1900 with width 30 reaches 1930 and gives no
    // pixels instead of 20 columns. Callers that count pixels then get zero and try again.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > screenW || y + height > screenH) return pixels;
    // Reads from the root window, so the result is what the screen shows there, including windows
    // that lie over the one of interest.
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

bool XServer::SaveScreen(const std::filesystem::path& file) {
    const int width = DisplayWidth(m_display, DefaultScreen(m_display));
    const int height = DisplayHeight(m_display, DefaultScreen(m_display));
    const std::vector<uint32_t> pixels = Grab(0, 0, width, height);
    if (pixels.empty()) return false;
    QImage image(width, height, QImage::Format_RGB32);
    // Copied row by row because QImage decides where each row starts. A pixel is four bytes in
    // both, and this format ignores the top byte, which Grab leaves at zero.
    for (int row = 0; row < height; ++row)
        std::memcpy(image.scanLine(row), pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width),
                    static_cast<size_t>(width) * 4);
    return image.save(QString::fromStdString(file.string()), "PNG");
}

// Programs that use the harness outside the test framework (the start-up
// benchmark) run no test: this stands in until the tests' own definition
// (ArtefactNaming.cpp) replaces it.
__attribute__((weak)) std::string RunningTestName() { return {}; }

// The environment variable chooses the folder; unset or empty, it lies beside the build's program
// folder. Each named test gets a subfolder, so equal file names from different tests do not
// overwrite each other.
std::filesystem::path ArtefactDir() {
    const char* env = std::getenv("TOVANEL_TEST_ARTEFACTS");
    std::filesystem::path dir = env && *env ? std::filesystem::path(env)
                                            : testsupport::BinDir().parent_path() / "e2e-artefacts";
    if (const std::string test = RunningTestName(); !test.empty()) dir /= test;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Returns the wanted texts that were found in order; the result equals wanted exactly when all of
// them occur in that order. For lines a, c, b and wanted a, b, c it gives a, b: after b the search
// starts past the last line. A missing text is left out and does not move the start.
std::vector<std::string> InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    std::vector<std::string> matched;
    size_t at = 0;
    for (const std::string& w : wanted) {
        for (size_t i = at; i < lines.size(); ++i) {
            if (lines[i].find(w) != std::string::npos) {
                matched.push_back(w);
                at = i + 1;
                break;
            }
        }
    }
    return matched;
}

// Clicks the mirror frame toolbar's down arrow until the named button lies
// wholly within the frame's picture rows (the toolbar's visible part).
bool ScrollFrameToolbarTo(CablePhoneRun& run, const std::string& name) {
    // Ten rounds bound the search, so a button that never comes into view ends in false instead of
    // an endless loop.
    for (int i = 0; i < 10; ++i) {
        int px = 0, py = 0, pw = 0, ph = 0, bx = 0, by = 0, bw = 0, bh = 0;
        if (!run.driver.WaitRect("find real_phone", px, py, pw, ph, 30000) ||
            !run.driver.WaitRect("find " + name, bx, by, bw, bh, 30000))
            return false;
        // Leaves 20 pixels free at the lower edge: with the picture at y 100 and 600 high, the
        // button has to end at 680 or above.
        if (by >= py && by + bh <= py + ph - 20) return true;
        if (!run.Click("find btn_down")) return false;
        // The next round measures the button again, so it waits for the scroll to move it first;
        // otherwise one slow step could cause a second click and carry the button past. If it does
        // not move in time, the loop simply clicks again.
        testsupport::WaitUntil([&] {
            int nx = 0, ny = 0, nw = 0, nh = 0;
            return run.driver.WaitRect("find " + name, nx, ny, nw, nh, 1000) && ny != by;
        });
    }
    return false;
}

// Does the first part of StartAndMirror and stops with the main window free of the install guide,
// for tests that take another way from there. The reason for a failure is in why.
bool StartToMainWindow(CablePhoneRun& run, ProgramProcess& program, const testsupport::NetnsPair& pair, XServer& x,
                       std::string& why) {
    if (!program.Start(pair.In("pc", {run.install.Path("tovanel")}), run.Environment())) return why = "no start", false;
    if (!x.WaitWindow("Tovanel投屏", program.Pid(), 60000)) return why = "no main window", false;
    if (!run.driver.Open(run.world.RuntimeDir(), kDriverName, 30000)) return why = "no test driver", false;
    return run.AnswerInstallGuide(program, x, why);
}

}  // namespace e2e

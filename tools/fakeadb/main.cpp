// fakeadb: answers the adb commands the program sends as adb and a phone
// would, from the state folder named by TOVANEL_FAKEADB_STATE (see
// FakeAdbState.h). Arguments that arrive wrapped in literal double quotes are
// refused: adb would take the quotes as part of the path or name.
//
//   fakeadb [-s SERIAL] devices | reconnect offline | kill-server
//           | shell getprop NAME | shell "<wlan0 command>" | shell am start ACTIVITY
//           | shell CLASSPATH=... app_process ... (the scrcpy server)
//           | tcpip PORT | connect HOST:PORT | push LOCAL REMOTE
//           | reverse localabstract:NAME tcp:PORT | reverse --remove localabstract:NAME
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FakeAdbState.h"

namespace fs = std::filesystem;
using fakeadb::Device;
using fakeadb::Reverse;
using fakeadb::State;

namespace {

// Carries out one adb-like command per process and ends with its status. main logs the arguments,
// reads an optional -s serial and dispatches on the command word; shell, push, reverse and tcpip
// pass through SelectDevice first, so their handlers only get a device in state "device". Handlers
// with a fault key ask Injected before doing their work, which lets a test stall or fail them.
// Whatever must last between calls goes through State, and changes that read a list and write it
// back hold State::Lock throughout, so parallel calls don't lose each other's updates.
constexpr char kWlan0Command[] = "ip addr show wlan0 | grep -e wlan0$ | cut -d\" \" -f 6 | cut -d/ -f 1";

int Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return code;
}

// Flushed at once, so a reader on a pipe gets the text while the process still runs.
void Out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The limit of five characters keeps atoi in ValidPort within int: "99999" passes here and fails
// there, "123456" fails here.
bool AllDigits(const std::string& s) {
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Accepts 1 to 65535. AllDigits comes first, so signs and blanks never reach atoi; "0" and "65536"
// fail on the bounds.
bool ValidPort(const std::string& s) { return AllDigits(s) && std::atoi(s.c_str()) > 0 && std::atoi(s.c_str()) < 65536; }

[[noreturn]] void HangForever() {
    // pause returns after a handled signal, so the loop goes back to waiting.
    for (;;) pause();
}

// Faults injected by the test: a hang, a hold until the test lets go, or a
// failure with its exit code.
bool Injected(const State& state, const std::string& key, int* code) {
    // Hang and hold are waited out before the lock is taken, so a stalled command doesn't keep
    // other processes from the state.
    if (state.Hangs(key)) HangForever();
    while (state.Held(key)) usleep(5000);
    // Released on return, before callers such as Connect take a lock of their own.
    State::Lock lock(state);
    return state.TakeFault(key, code);
}

// The device a command is for: the one named by -s, else the only one.
int SelectDevice(const State& state, const std::string& serial, Device* out) {
    // Returns 0 with *out filled, or the exit code after printing the reason.
    const std::vector<Device> devices = state.Devices();
    if (serial.empty()) {
        if (devices.empty()) return Fail("adb: no devices/emulators found");
        // Devices in any state count: one ready phone beside an offline one still needs -s.
        if (devices.size() > 1) return Fail("adb: more than one device/emulator");
        *out = devices.front();
    } else {
        bool found = false;
        for (const Device& d : devices)
            if (d.serial == serial) {
                *out = d;
                found = true;
            }
        if (!found) return Fail("adb: device '" + serial + "' not found");
    }
    // The state is checked after the choice, so a lone offline phone is reported as offline and
    // not as missing.
    if (out->state == "unauthorized")
        return Fail("adb: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set");
    if (out->state != "device") return Fail("adb: device offline");
    return 0;
}

int Devices(const State& state) {
    int code = 0;
    if (Injected(state, "devices", &code)) return Fail("adb: failed to list devices", code);
    std::string text = "List of devices attached\n";
    for (const Device& d : state.Devices()) text += d.serial + "\t" + d.state + "\n";
    // The extra newline ends the list with an empty line, also when no device is listed.
    Out(text + "\n");
    return 0;
}

int Shell(const State& state, const Device& device, const std::vector<std::string>& args) {
    int code = 0;
    if (args.size() == 2 && args[0] == "getprop") {
        if (Injected(state, "getprop", &code)) return Fail("error: getprop failed", code);
        bool exists = false;
        // A property without a file prints a bare newline and still succeeds. A file's text goes
        // out as it is, so it must bring its own newline.
        const std::string value = state.ReadFile(fs::path("props") / device.serial / args[1], &exists);
        Out(exists ? value : "\n");
        return 0;
    }
    // Matches only if the whole pipeline arrives as a single argument, equal to the constant
    // character for character.
    if (args.size() == 1 && args[0] == kWlan0Command) {
        if (Injected(state, "wlan0", &code)) return Fail("/system/bin/sh: ip: inaccessible or not found", code);
        Out(state.ReadFile(fs::path("wlan0") / device.serial));
        return 0;
    }
    if (args.size() == 4 && args[0] == "am" && args[1] == "start" && args[2] == "vid.ed.evuveduraz/.MainActivity") {
        Out("Starting: Intent { cmp=vid.ed.evuveduraz/.MainActivity }\n");
        return 0;
    }
    if (!args.empty() && args[0].rfind("CLASSPATH=", 0) == 0) {
        if (Injected(state, "server", &code)) return Fail("Aborted", code);
        // The server gets all arguments, the CLASSPATH one included, and its result becomes the
        // exit status.
        return fakeadb::RunServer(state, device.serial, args);
    }
    // Brackets show where each argument begins and ends: "[a b]" is one, "[a] [b]" are two. 127 is
    // the shell's status for a command not found.
    std::string joined;
    for (const std::string& a : args) joined += " [" + a + "]";
    return Fail("fakeadb: unknown shell command:" + joined, 127);
}

int Push(const State& state, const Device& device, const std::string& local, const std::string& remote) {
    int code = 0;
    if (Injected(state, "push", &code)) return Fail("adb: error: failed to copy '" + local + "' to '" + remote + "'", code);
    std::error_code ec;
    std::ifstream in(local, std::ios::binary);
    // On Linux an ifstream can open a directory, so that case needs its own check; the error_code
    // overload keeps it from throwing.
    if (!in || fs::is_directory(local, ec)) return Fail("adb: error: cannot stat '" + local + "': No such file or directory");
    std::ostringstream content;
    content << in.rdbuf();
    // The file is read completely before the lock is taken, which then covers only the write.
    const std::string bytes = content.str();
    if (remote.empty() || remote[0] != '/') return Fail("adb: error: remote path must be absolute");
    // Slashes become underscores so the copy is one flat file: "/data/x.jar" is stored as
    // "_data_x.jar".
    std::string flat = remote;
    for (char& c : flat)
        if (c == '/') c = '_';
    {
        State::Lock lock(state);
        state.WriteFile(fs::path("pushed") / device.serial / flat, bytes);
    }
    Out(local + ": 1 file pushed, 0 skipped. 10.0 MB/s (" + std::to_string(bytes.size()) + " bytes in 0.001s)\n");
    return 0;
}

int ReverseCommand(const State& state, const Device& device, const std::vector<std::string>& args) {
    int code = 0;
    if (args.size() == 2 && args[0] == "--remove") {
        if (Injected(state, "reverse-remove", &code)) return Fail("adb: error: cannot remove reverse", code);
        State::Lock lock(state);
        std::vector<Reverse> reverses = state.Reverses();
        for (auto it = reverses.begin(); it != reverses.end(); ++it) {
            // Serial and remote name together identify a listener, so the same name on another
            // device stays untouched.
            if (it->serial == device.serial && it->remote == args[1]) {
                // erase invalidates the iterator, so the function must return without going on
                // with the loop.
                reverses.erase(it);
                state.SetReverses(reverses);
                return 0;
            }
        }
        return Fail("adb: error: listener '" + args[1] + "' not found");
    }
    // 14 is the length of "localabstract:", so an empty name is refused. The "tcp:" test must come
    // before substr(4), which turns "tcp:5000" into "5000".
    if (args.size() != 2 || args[0].rfind("localabstract:", 0) != 0 || args[0].size() == 14 ||
        args[1].rfind("tcp:", 0) != 0 || !ValidPort(args[1].substr(4)))
        return Fail("adb: usage: reverse REMOTE LOCAL");
    if (Injected(state, "reverse", &code)) return Fail("adb: error: cannot bind listener", code);
    State::Lock lock(state);
    std::vector<Reverse> reverses = state.Reverses();
    bool replaced = false;
    // Binding a name again changes its port instead of adding a second entry; --remove deletes
    // just one entry and relies on that.
    for (Reverse& r : reverses) {
        if (r.serial == device.serial && r.remote == args[0]) {
            r.local = args[1];
            replaced = true;
        }
    }
    if (!replaced) reverses.push_back({device.serial, args[0], args[1]});
    state.SetReverses(reverses);
    return 0;
}

int Connect(const State& state, const std::string& address) {
    int code = 0;
    if (Injected(state, "connect", &code)) return Fail("adb: error: connect failed", code);
    // The last colon splits off the port: "phone:5555" gives "5555", and "phone" alone is refused.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || !ValidPort(address.substr(colon + 1))) {
        Out("failed to resolve host: '" + address + "': Name or service not known\n");
        return 1;
    }
    // Held from reading the list to writing it, so two connects can't both add the address.
    State::Lock lock(state);
    std::vector<Device> devices = state.Devices();
    for (const Device& d : devices)
        if (d.serial == address) {
            Out("already connected to " + address + "\n");
            return 0;
        }
    std::error_code ec;
    if (!fs::exists(state.Folder() / "reachable" / address, ec)) {
        // Older adb ends with 0 here; only the text tells.
        Out("failed to connect to '" + address + "': Connection refused\n");
        return 0;
    }
    // The address becomes the serial, so later calls reach this device with -s HOST:PORT and a
    // repeated connect finds it above.
    devices.push_back({address, "device"});
    state.SetDevices(devices);
    Out("connected to " + address + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A simulated phone never outlives the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* folder = std::getenv("TOVANEL_FAKEADB_STATE");
    if (!folder || !*folder) return Fail("fakeadb: TOVANEL_FAKEADB_STATE is not set");
    const State state{fs::path(folder)};

    std::vector<std::string> args(argv + 1, argv + argc);
    // Logged before any check of the arguments, so refused calls show up in the log too.
    state.AppendLog(args);
    for (const std::string& a : args)
        if (a.size() >= 2 && a.front() == '"' && a.back() == '"')
            return Fail("fakeadb: argument arrives wrapped in quotes: " + a);

    std::string serial;
    size_t i = 0;
    if (args.size() >= 2 && args[0] == "-s") {
        serial = args[1];
        // An empty serial means "no -s" to SelectDevice, which would then quietly take the only
        // device.
        if (serial.empty()) return Fail("adb: empty serial");
        i = 2;
    }
    // Also catches "-s SERIAL" with nothing after it, where i and the size are both 2; the lines
    // below need args[i] to exist.
    if (i >= args.size()) return Fail("adb: no command given");
    const std::string command = args[i];
    const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());

    int code = 0;
    if (command == "devices" && rest.empty()) return Devices(state);
    if (command == "kill-server" && rest.empty()) {
        if (Injected(state, "kill-server", &code)) return code;
        return 0;
    }
    if (command == "reconnect" && rest.size() == 1 && rest[0] == "offline") {
        if (Injected(state, "reconnect", &code)) return code;
        // Only reports the devices that aren't ready; their stored state stays as it is.
        for (const Device& d : state.Devices())
            if (d.state != "device") Out("reconnecting " + d.serial + " [" + d.state + "]\n");
        return 0;
    }
    // With -s, connect doesn't match here and ends as an unknown command.
    if (command == "connect" && rest.size() == 1 && serial.empty()) return Connect(state, rest[0]);

    Device device;
    if (command == "shell" || command == "push" || command == "reverse" || command == "tcpip") {
        // Runs before the argument counts are looked at, so a missing device is reported ahead of
        // a malformed command.
        if (const int rc = SelectDevice(state, serial, &device)) return rc;
    }
    if (command == "shell" && !rest.empty()) return Shell(state, device, rest);
    if (command == "push" && rest.size() == 2) return Push(state, device, rest[0], rest[1]);
    if (command == "reverse") return ReverseCommand(state, device, rest);
    if (command == "tcpip" && rest.size() == 1 && ValidPort(rest[0])) {
        if (Injected(state, "tcpip", &code)) return Fail("error: tcpip failed", code);
        Out("restarting in TCP mode port: " + rest[0] + "\n");
        return 0;
    }
    // Known commands with a wrong argument count or an invalid tcpip port end up here as well.
    return Fail("adb: unknown command " + command);
}

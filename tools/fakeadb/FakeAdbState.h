#pragma once
// The fake adb's memory between runs: a folder (TOVANEL_FAKEADB_STATE) that
// tests fill and read back. Every run takes the folder's lock while it reads
// or changes a file, so parallel runs (a server and a tunnel removal) never
// lose each other's changes.
//
//   devices              "SERIAL<TAB>STATE" lines, in listing order
//   props/SERIAL/NAME    raw output of "shell getprop NAME" (missing: "\n")
//   wlan0/SERIAL         raw output of the wlan0 address command (missing: none)
//   reachable/ADDRESS    "connect ADDRESS" works (the phone listens on 5555)
//   reverse              "SERIAL<TAB>localabstract:NAME<TAB>tcp:PORT" lines
//   pushed/SERIAL/PATH   pushed files ("/" of the phone path written as "_")
//   fail/KEY             "COUNT [EXIT]": the next COUNT runs of KEY fail (-1: all)
//   hang/KEY             present: runs of KEY never end (until killed)
//   hold/KEY             present: runs of KEY wait until it is removed, then go on
//   log                  one line per run: the arguments joined with tabs
//   server.conf          KEY=VALUE options of the simulated server
//   server.expected      the bytes the pushed server must have
//   server.args          the exact server arguments, one per line
//   server.pid           the process ids of server runs, one per line
// KEY is the command ("devices", "push", "reverse", "reverse-remove",
// "tcpip", "connect", "reconnect", "getprop", "wlan0", "server", "kill-server").
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fakeadb {

struct Device {
    std::string serial;
    std::string state;
};

struct Reverse {
    std::string serial;
    std::string remote;  // localabstract:NAME
    std::string local;   // tcp:PORT
};

class State {
public:
    explicit State(std::filesystem::path folder);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }

    // Holds the folder's lock for the life of the returned object.
    class Lock {
    public:
        explicit Lock(const State& state);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        int m_fd = -1;
    };

    std::vector<Device> Devices() const;
    void SetDevices(const std::vector<Device>& devices) const;
    std::vector<Reverse> Reverses() const;
    void SetReverses(const std::vector<Reverse>& reverses) const;

    // Under the lock: true (with the exit code) when this run of key must fail.
    bool TakeFault(const std::string& key, int* exitCode) const;
    bool Hangs(const std::string& key) const;
    bool Held(const std::string& key) const;
    void AppendLog(const std::vector<std::string>& args) const;

    // Whole files; empty when missing (exists tells).
    std::string ReadFile(const std::filesystem::path& relative, bool* exists = nullptr) const;
    void WriteFile(const std::filesystem::path& relative, const std::string& bytes) const;
    void AppendFile(const std::filesystem::path& relative, const std::string& bytes) const;
    std::map<std::string, std::string> ServerConf() const;

private:
    std::filesystem::path m_folder;
};

// Runs "shell CLASSPATH=... app_process ..." for serial: checks the command
// line, the pushed server and the tunnel, then plays the phone. Exit code.
int RunServer(const State& state, const std::string& serial, const std::vector<std::string>& shellArgs);

}  // namespace fakeadb

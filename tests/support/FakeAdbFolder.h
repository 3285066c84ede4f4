#pragma once
// The simulated phone behind adb for tests: a state folder for the fake adb
// program (tools/fakeadb), which the adb layer is pointed at for the life of
// the object. Tests fill the folder (devices, properties, faults) and read
// back what adb was asked to do. Header-only; the includer links the Android
// engine.
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "android/adb/AdbCommand.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace testsupport {

class FakeAdbFolder {
public:
    FakeAdbFolder() : m_dir("fakeadb"), m_env("TOVANEL_FAKEADB_STATE", m_dir.str()) {
        AdbSetPath((BinDir() / "fakeadb").wstring());
    }
    ~FakeAdbFolder() { AdbSetPath(L"adb-not-configured-in-tests"); }
    FakeAdbFolder(const FakeAdbFolder&) = delete;
    FakeAdbFolder& operator=(const FakeAdbFolder&) = delete;

    const std::filesystem::path& Path() const { return m_dir.path(); }

    void Write(const std::filesystem::path& relative, const std::string& bytes) const {
        const auto path = Path() / relative;
        std::filesystem::create_directories(path.parent_path());
        // The fake adb reads these while a test changes them: old or new text, never an emptied file.
        AtomicFile::Replace(path.string(), bytes);
    }
    std::string Read(const std::filesystem::path& relative) const {
        std::ifstream in(Path() / relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool Exists(const std::filesystem::path& relative) const { return std::filesystem::exists(Path() / relative); }

    // "SERIAL\tSTATE\n" lines.
    void SetDevices(const std::string& lines) const { Write("devices", lines); }
    void SetProp(const std::string& serial, const std::string& name, const std::string& raw) const {
        Write(std::filesystem::path("props") / serial / name, raw);
    }
    // The next count runs of key fail with exitCode (-1: every run).
    void FailNext(const std::string& key, int count, int exitCode = 1) const {
        Write(std::filesystem::path("fail") / key, std::to_string(count) + " " + std::to_string(exitCode) + "\n");
    }
    void Hang(const std::string& key) const { Write(std::filesystem::path("hang") / key, ""); }
    // Runs of key wait from Hold until Release.
    void Hold(const std::string& key) const { Write(std::filesystem::path("hold") / key, ""); }
    void Release(const std::string& key) const { std::filesystem::remove(Path() / "hold" / key); }

    // Every adb run so far, each as its argument list.
    std::vector<std::vector<std::string>> Runs() const {
        std::vector<std::vector<std::string>> runs;
        std::istringstream in(Read("log"));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> args;
            size_t pos = 0;
            for (;;) {
                const size_t tab = line.find('\t', pos);
                args.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
                if (tab == std::string::npos) break;
                pos = tab + 1;
            }
            runs.push_back(std::move(args));
        }
        return runs;
    }
    // Runs whose arguments (after "-s SERIAL", if any) begin with prefix.
    size_t CountRuns(const std::vector<std::string>& prefix) const {
        size_t n = 0;
        for (auto run : Runs()) {
            if (run.size() >= 2 && run[0] == "-s") run.erase(run.begin(), run.begin() + 2);
            if (run.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), run.begin())) ++n;
        }
        return n;
    }

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

// The process ids of this process's children that still exist (zombies
// included): a test that ends with none has reaped every adb it started.
inline std::vector<pid_t> LiveChildren() {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    const pid_t self = getpid();
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string text;
        std::getline(stat, text);
        // "pid (comm) state ppid ...": comm may hold blanks, so read after the last ')'.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == self) children.push_back(pid);
    }
    closedir(proc);
    return children;
}

}  // namespace testsupport

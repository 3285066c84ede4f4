/*
 * Keeps the fake adb's state as small text files in one folder, so that separate processes can
 * share it. State itself holds only the folder's path: each query reads its file anew through
 * ReadFile and cuts it into lines and fields. Setters build the complete text and pass it to
 * WriteFile, while logs grow through AppendFile. None of these methods takes the lock, so a caller
 * that reads, changes and writes back, as with Devices and SetDevices, must hold a State::Lock
 * across the whole sequence.
 */
#include "FakeAdbState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"

namespace fakeadb {

namespace fs = std::filesystem;

namespace {

// Drops blank lines and a trailing carriage return, so files with CRLF endings or without a last
// newline read the same.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Empty fields are kept: "a<TAB><TAB>b" gives "a", "" and "b". The result has at least one part,
// but callers must check the size before using further ones.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t tab = line.find('\t', pos);
        parts.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
        if (tab == std::string::npos) break;
        pos = tab + 1;
    }
    return parts;
}

}  // namespace

State::State(fs::path folder) : m_folder(std::move(folder)) {}

State::~State() = default;

// Blocks until the current holder lets go. Each Lock opens the file anew, so a second one taken in
// the same thread while the first lives would wait forever.
State::Lock::Lock(const State& state) {
    m_fd = open((state.Folder() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
}

State::Lock::~Lock() {
    if (m_fd >= 0) close(m_fd);  // releases the lock
}

// An empty file and a missing one both return an empty string; only exists tells them apart.
std::string State::ReadFile(const fs::path& relative, bool* exists) const {
    std::ifstream in(m_folder / relative, std::ios::binary);
    if (exists) *exists = static_cast<bool>(in);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void State::WriteFile(const fs::path& relative, const std::string& bytes) const {
    const fs::path path = m_folder / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Whole-file replacement: other adb runs read these files without the
    // lock and must see the old or the new text, never an emptied file.
    AtomicFile::Replace(path.string(), bytes);
}

// Unlike WriteFile this creates no folders, so the parent must already exist.
void State::AppendFile(const fs::path& relative, const std::string& bytes) const {
    // One write on an O_APPEND descriptor: lines of parallel runs never mix.
    const int fd = open((m_folder / relative).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    (void)n;
    close(fd);
}

std::vector<Device> State::Devices() const {
    std::vector<Device> devices;
    for (const std::string& line : Lines(ReadFile("devices"))) {
        const auto parts = SplitTabs(line);
        // Lines with fewer than two fields are skipped and extra fields are ignored, so neither
        // survives a later SetDevices.
        if (parts.size() >= 2) devices.push_back({parts[0], parts[1]});
    }
    return devices;
}

void State::SetDevices(const std::vector<Device>& devices) const {
    std::string text;
    for (const Device& d : devices) text += d.serial + "\t" + d.state + "\n";
    WriteFile("devices", text);
}

std::vector<Reverse> State::Reverses() const {
    std::vector<Reverse> reverses;
    for (const std::string& line : Lines(ReadFile("reverse"))) {
        const auto parts = SplitTabs(line);
        if (parts.size() >= 3) reverses.push_back({parts[0], parts[1], parts[2]});
    }
    return reverses;
}

void State::SetReverses(const std::vector<Reverse>& reverses) const {
    std::string text;
    for (const Reverse& r : reverses) text += r.serial + "\t" + r.remote + "\t" + r.local + "\n";
    WriteFile("reverse", text);
}

// Uses up one failure per call. With "2 7" the first call returns true with code 7 and leaves "1
// 7", the second leaves "0 7", and the third returns false. A negative count is never rewritten
// and so fails every time.
bool State::TakeFault(const std::string& key, int* exitCode) const {
    bool exists = false;
    const std::string text = ReadFile(fs::path("fail") / key, &exists);
    if (!exists) return false;
    std::istringstream in(text);
    long count = 0;
    int code = 1;
    in >> count;
    // A failed read can store 0, which would turn the fault into a success, so the default is set
    // again.
    if (!(in >> code)) code = 1;
    if (count == 0) return false;
    if (count > 0) WriteFile(fs::path("fail") / key, std::to_string(count - 1) + " " + std::to_string(code) + "\n");
    *exitCode = code;
    return true;
}

// Only the file's presence counts, not its content. The error_code form keeps a failed lookup from
// throwing; it counts as absent.
bool State::Hangs(const std::string& key) const {
    std::error_code ec;
    return fs::exists(m_folder / "hang" / key, ec);
}

bool State::Held(const std::string& key) const {
    std::error_code ec;
    return fs::exists(m_folder / "hold" / key, ec);
}

// The line is joined first and appended in one call, so parallel runs cannot interleave their
// arguments.
void State::AppendLog(const std::vector<std::string>& args) const {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += '\t';
        line += args[i];
    }
    AppendFile("log", line + "\n");
}

std::map<std::string, std::string> State::ServerConf() const {
    std::map<std::string, std::string> conf;
    for (const std::string& line : Lines(ReadFile("server.conf"))) {
        // Splits at the first "=", so "name=a=b" gives the value "a=b". Spaces are kept, and a
        // repeated key takes its last value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return conf;
}

}  // namespace fakeadb

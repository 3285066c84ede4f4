/*
 * Runs helper programs over pipes and builds a pair of network namespaces on top of that. Spawn
 * starts a child and WaitPid reaps it by a deadline; RunProcess joins the two for a program run to
 * its end, while SpawnedProcess keeps the pid and pipe ends between calls. NetnsPair calls its
 * script through RunProcess, waits for both links, and then lets commands or threads enter one
 * side.
 */
#include "support/NetnsPair.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

#include "support/TempDir.h"
#include "support/Waits.h"

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into argv's own strings, so argv must outlive the result unchanged;
// posix_spawnp finds the end by the null.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts argv with its standard input and output on pipes; outputs both ends' fds.
int Spawn(const std::vector<std::string>& argv, int& in, int& out, bool mergeStderr) {
    int inPipe[2], outPipe[2];
    // Close-on-exec keeps these ends from leaking into children; the copies that adddup2 makes on
    // 0, 1 and 2 lose the flag and survive the exec.
    if (pipe2(inPipe, O_CLOEXEC) != 0) return -1;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    if (mergeStderr) posix_spawn_file_actions_adddup2(&fa, outPipe[1], 2);
    pid_t pid = -1;
    auto args = ArgvOf(argv);
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop the child's ends: while it held outPipe[1], reading outPipe[0] would
    // never reach the end of the output.
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        return -1;
    }
    in = inPipe[1];
    out = outPipe[0];
    return pid;
}

// Gives the code of a normal exit, or -1 for a child ended by a signal. waitpid comes before the
// clock check, so a time-out of 0 still collects a child that has already ended.
int WaitPid(int pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (true) {
        int r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::atomic<int> g_pairCounter{0};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProcessResult result;
    int in = -1, out = -1;
    int pid = Spawn(argv, in, out, true);
    if (pid < 0) return result;
    // A program that reads its standard input gets end-of-file at once instead of waiting until
    // the time-out.
    close(in);
    const auto deadline = Clock::now() + timeout;
    char buf[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    close(out);
    // The exit gets what the reading left over: 300 ms spent of 1000 leaves 700, and a passed
    // deadline leaves 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    result.exitCode = WaitPid(pid, std::max(left, std::chrono::milliseconds(0)));
    return result;
}

SpawnedProcess::~SpawnedProcess() {
    // Closing the input comes first, so a child that reads until end-of-file can end by itself
    // within the second that Wait allows.
    CloseInput();
    if (m_pid > 0) Wait(std::chrono::seconds(1));
    if (m_out >= 0) close(m_out);
}

bool SpawnedProcess::Start(const std::vector<std::string>& argv) {
    m_pid = Spawn(argv, m_in, m_out, false);
    return m_pid > 0;
}

// Serves buffered lines before touching the pipe. After reading "a\nb" it returns "a" and keeps
// "b" for the next call; a last piece without a newline stays in m_buffered and is not returned.
bool SpawnedProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        size_t nl = m_buffered.find('\n');
        if (nl != std::string::npos) {
            line = m_buffered.substr(0, nl);
            m_buffered.erase(0, nl + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || m_out < 0) return false;
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[1024];
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0) return false;
        m_buffered.append(buf, static_cast<size_t>(n));
    }
}

void SpawnedProcess::CloseInput() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
}

int SpawnedProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    int rc = WaitPid(m_pid, timeout);
    // The system may reuse a reaped pid, so it is forgotten; a second Wait gives -1.
    m_pid = -1;
    return rc;
}

namespace {

// True when `ip -n ns link show dev` reports the link operationally up. The
// kernel sets that a little after both ends of a veth pair came up, on a
// worker of its own; the messages that go with it must not reach a test that
// starts watching the namespace right after it was made.
bool LinkIsUp(const std::string& ns, const std::string& dev) {
    const ProcessResult r = RunProcess({"ip", "-n", ns, "-o", "link", "show", "dev", dev}, Ceiling());
    return r.exitCode == 0 && r.output.find(" state UP ") != std::string::npos;
}

}  // namespace

NetnsPair::NetnsPair() {
    // The process id keeps names of live processes apart; the random part
    // keeps a new pair off one left behind by a killed process whose id the
    // system has since given to this one.
    std::random_device random;
    char tag[8];
    std::snprintf(tag, sizeof tag, "%04x", static_cast<unsigned>(random() & 0xffff));
    // Process 4321, its first pair and random 0x0a3f give "tv4321n0r0a3f", whose pc side is
    // "tv4321n0r0a3f-pc".
    m_name = "tv" + std::to_string(getpid()) + "n" + std::to_string(g_pairCounter++) + "r" + tag;
    ProcessResult r = Script({"up", m_name});
    m_ok = r.exitCode == 0;
    if (!m_ok) {
        m_error = "netns-pair.sh up failed (" + std::to_string(r.exitCode) + "): " + r.output;
        return;
    }
    if (!WaitUntil([&] { return LinkIsUp(Namespace("pc"), "eth0") && LinkIsUp(Namespace("phone"), "eth0"); })) {
        m_error = "the pair's eth0 did not come up";
        // The script did make the pair, but the destructor removes it only when m_ok is true, so
        // it goes here.
        Script({"down", m_name});
        m_ok = false;
    }
}

NetnsPair::~NetnsPair() {
    if (m_ok) Script({"down", m_name});
}

std::vector<std::string> NetnsPair::In(const std::string& side, const std::vector<std::string>& argv) const {
    std::vector<std::string> out = {"ip", "netns", "exec", Namespace(side)};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

ProcessResult NetnsPair::Script(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {(BinDir() / "netns-pair.sh").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Ceiling());
}

// The join keeps the captured references valid and makes `entered` readable afterwards. fn must
// not let an exception escape, as that would end the whole process from this thread.
bool NetnsPair::RunIn(const std::string& side, const std::function<void()>& fn) const {
    bool entered = false;
    std::thread t([&] {
        int fd = open(("/run/netns/" + Namespace(side)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        // setns changes only this thread's namespace; the thread ends right after.
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered) fn();
    });
    t.join();
    return entered;
}

bool NetnsPair::EnterOnThisThread(const std::string& side) const {
    int fd = open(("/run/netns/" + Namespace(side)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

}  // namespace testsupport

// The crash-catch library: catches the fatal signals of the process that
// registers an observer and has the observers report the crash.
//
// A signal handler may only do async-signal-safe work, and the observers
// allocate, format and talk HTTP. So registering an observer forks a reporter
// process beforehand (at start-up, while the program still has one thread);
// it holds a copy of the observers and waits on a pipe. The handler, running
// on an alternate stack, writes one fixed-size record (signal, code, fault
// and instruction addresses, return addresses) to that pipe and lets the
// signal kill the process; the reporter turns the record into an exception
// record and a text and calls each observer's OnException. The reporter ends
// after one report, or when the program ends (the pipe closes).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "shell/crash/CatchHelperInterfaces.h"

#define CATCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxObservers = 8;
constexpr int kMaxFrames = 48;
constexpr uint32_t kRecordMagic = 0x54435248;  // "TCRH"

struct CrashRecord {
    uint32_t magic;
    int32_t signo;
    int32_t code;
    int32_t pid;
    int32_t tid;
    int32_t write;  // 1 write, 0 read, -1 unknown (access faults)
    uint64_t faultAddress;
    uint64_t instruction;
    uint32_t frameCount;
    uint64_t frames[kMaxFrames];
};
// One write of at most PIPE_BUF bytes arrives whole.
static_assert(sizeof(CrashRecord) <= PIPE_BUF);

std::mutex g_lock;                                  // registration (start-up)
CDumpCatchObserverBase* g_observers[kMaxObservers];  // guarded by g_lock
int g_observerCount = 0;                            // guarded by g_lock
int g_reportFd = -1;                                // write end; read by the handler
pid_t g_reporter = -1;
bool g_handlersInstalled = false;
std::atomic<pid_t> g_crashingThread{0};

// ---- the reporter process

const char* SignalName(int signo) {
    switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

// The Windows exception code the observers know for each fatal signal.
DWORD ExceptionCodeOf(int signo, int code) {
    switch (signo) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005;  // access violation
    case SIGFPE:
        if (code == FPE_INTDIV) return 0xC0000094;  // integer divide by zero
        if (code == FPE_INTOVF) return 0xC0000095;  // integer overflow
        return 0xC0000090;                          // floating-point invalid operation
    case SIGILL: return 0xC000001D;                 // illegal instruction
    case SIGTRAP: return 0x80000003;                // breakpoint
    case SIGABRT: return 0x40000015;                // fatal application exit
    default: return 0xE0000000u | static_cast<DWORD>(signo);
    }
}

std::string Hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, v);
    return buf;
}

std::string DescribeFrame(uint64_t address) {
    std::string line = Hex(address);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) && info.dli_fname) {
        line += " ";
        line += info.dli_fname;
        line += "+" + Hex(address - reinterpret_cast<uint64_t>(info.dli_fbase));
        if (info.dli_sname) line += std::string(" (") + info.dli_sname + ")";
    }
    return line;
}

std::string CrashText(const CrashRecord& r) {
    std::string text = std::string(SignalName(r.signo)) + " (signal " + std::to_string(r.signo) + ", code " +
                       std::to_string(r.code) + ") in process " + std::to_string(r.pid) + ", thread " +
                       std::to_string(r.tid) + ", fault address " + Hex(r.faultAddress) + ", instruction " +
                       Hex(r.instruction) + "\n";
    const uint32_t frames = r.frameCount > kMaxFrames ? kMaxFrames : r.frameCount;
    for (uint32_t i = 0; i < frames; ++i) text += "#" + std::to_string(i) + " " + DescribeFrame(r.frames[i]) + "\n";
    return text;
}

bool ReadWhole(int fd, void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void RunReporter(int fd) {
    prctl(PR_SET_NAME, "crash-reporter", 0, 0, 0);
    // Ctrl+C at a terminal reaches the whole process group; the reporter
    // carries on with a report that is under way and ends with the pipe.
    signal(SIGINT, SIG_IGN);
    CrashRecord record{};
    if (!ReadWhole(fd, &record, sizeof record) || record.magic != kRecordMagic) _exit(0);

    EXCEPTION_RECORD exception;
    exception.ExceptionCode = ExceptionCodeOf(record.signo, record.code);
    exception.ExceptionFlags = 1;  // not continuable
    exception.ExceptionAddress = reinterpret_cast<void*>(record.instruction ? record.instruction : record.faultAddress);
    if (exception.ExceptionCode == 0xC0000005) {
        exception.NumberParameters = 2;
        exception.ExceptionInformation[0] = record.write > 0 ? 1 : 0;
        exception.ExceptionInformation[1] = static_cast<uintptr_t>(record.faultAddress);
    }
    EXCEPTION_POINTERS pointers;
    pointers.ExceptionRecord = &exception;
    const std::string text = CrashText(record);
    for (int i = 0; i < g_observerCount; ++i) g_observers[i]->OnException(&pointers, text.c_str());
    _exit(0);
}

// ---- the crashing process

[[noreturn]] void DieBy(int signo) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    _exit(128 + signo);
}

void OnFatalSignal(int signo, siginfo_t* info, void* context) {
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t expected = 0;
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        // A fault inside the handler: die now. Another thread crashing at the
        // same time: the first one reports and ends the process.
        if (expected == self) DieBy(signo);
        for (;;) pause();
    }
    CrashRecord record;
    std::memset(&record, 0, sizeof record);
    record.magic = kRecordMagic;
    record.signo = signo;
    record.code = info ? info->si_code : 0;
    record.pid = getpid();
    record.tid = self;
    record.write = -1;
    record.faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
#if defined(__x86_64__)
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        record.instruction = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
        if (signo == SIGSEGV) record.write = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
    }
#else
    (void)context;
#endif
    // backtrace was called once at arming, so it no longer loads anything.
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    record.frameCount = count > 0 ? static_cast<uint32_t>(count) : 0;
    for (uint32_t i = 0; i < record.frameCount; ++i) record.frames[i] = reinterpret_cast<uint64_t>(frames[i]);
    if (g_reportFd >= 0) {
        ssize_t n;
        do {
            n = write(g_reportFd, &record, sizeof record);
        } while (n < 0 && errno == EINTR);
    }
    DieBy(signo);
}

bool InstallAlternateStack() {
    // The handler must run even when the fault is a stack overflow.
    const size_t size = 64 * 1024 + static_cast<size_t>(SIGSTKSZ);
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return false;
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = size;
    return sigaltstack(&ss, nullptr) == 0;
}

void InstallHandlers() {
    if (g_handlersInstalled) return;
    void* warm[2];
    backtrace(warm, 2);
    InstallAlternateStack();
    for (int signo : kSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = OnFatalSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(signo, &sa, nullptr);
    }
    g_handlersInstalled = true;
}

// Starts a reporter holding the observers registered so far; an earlier one
// sees its pipe close and ends. Called with g_lock held.
void StartReporter() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[1]);
        if (g_reportFd >= 0) close(g_reportFd);
        RunReporter(fds[0]);
    }
    close(fds[0]);
    const int oldFd = g_reportFd;
    const pid_t oldReporter = g_reporter;
    g_reportFd = fds[1];
    g_reporter = pid;
    if (oldFd >= 0) {
        close(oldFd);
        waitpid(oldReporter, nullptr, 0);
    }
}

class DumpCatchMgr final : public IBLLDumpCatchMgr {
public:
    // Start-up, before the program starts threads: the reporter is a fork.
    void RegisterObserver(CDumpCatchObserverBase* observer) override {
        if (!observer) return;
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_observerCount >= kMaxObservers) return;
        g_observers[g_observerCount++] = observer;
        StartReporter();
        InstallHandlers();
    }
};

class DumpCatchExport final : public IBLLDumpCatchMgrExport {
public:
    IBLLDumpCatchMgr* GetDumpCatchMgr() override { return &m_mgr; }

private:
    DumpCatchMgr m_mgr;
};

}  // namespace

CATCH_EXPORT IBLLDumpCatchMgrExport* getBLLDumpCatchMgrExportInterface() {
    static DumpCatchExport exportInterface;
    return &exportInterface;
}

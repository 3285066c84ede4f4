// crashprobe --crash segv|abort|fpe|threads|none [--timeout-ms N]
// Arms crash reporting as the program's start-up does (the crash-catch
// library beside this program, the upload observer registered with it),
// prints "armed" and then crashes as asked: a write to a bad address, abort,
// an integer division by zero, or two threads faulting at once. "none" ends
// normally. The log host comes from the product profile.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "shell/crash/CBLLDumpCatchUpload.h"
#include "shell/crash/CCatchHelperDll.h"

namespace {

volatile int* volatile g_badAddress = reinterpret_cast<int*>(16);
volatile int g_zero = 0;
pthread_barrier_t g_barrier;

// Kept out of the sanitizers' reach so that the build with them crashes the
// same way.
__attribute__((no_sanitize_address, no_sanitize_undefined, noinline)) [[noreturn]] void Fault() {
    *g_badAddress = 1;
    std::abort();
}

__attribute__((no_sanitize_undefined, noinline)) int Divide(int a, int b) { return a / b; }

}  // namespace

int main(int argc, char** argv) {
    std::string crash = "segv";
    int timeoutMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--crash")) crash = argv[i + 1];
        else if (!std::strcmp(argv[i], "--timeout-ms")) timeoutMs = std::atoi(argv[i + 1]);
    }
    CCatchHelperDll helper;
    CBLLDumpCatchUpload uploader;
    if (timeoutMs > 0) uploader.SetTimeouts(timeoutMs, timeoutMs);
    if (IBLLDumpCatchMgrExport* exportInterface = helper.GetInterface())
        exportInterface->GetDumpCatchMgr()->RegisterObserver(&uploader);
    else return 2;
    std::printf("armed\n");
    std::fflush(stdout);

    if (crash == "segv") Fault();
    if (crash == "abort") std::abort();
    if (crash == "fpe") std::printf("%d\n", Divide(7, g_zero));
    if (crash == "threads") {
        pthread_barrier_init(&g_barrier, nullptr, 2);
        std::thread other([] {
            pthread_barrier_wait(&g_barrier);
            Fault();
        });
        pthread_barrier_wait(&g_barrier);
        Fault();
    }
    return 0;
}

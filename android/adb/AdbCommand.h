#pragma once
// The adb command layer: finds the Android Debug Bridge program, builds the
// argument list of every command the system sends it and runs it as a child.
//
// Arguments travel as a vector straight into adb's argv: a serial, a path or
// an address is always exactly one argument, whatever characters it holds,
// and is never wrapped in quotes.
//
// Every wait is bounded: a hung adb is terminated when its time is up or when
// the caller's stop flag rises, and its output is drained while it runs, so a
// large output cannot fill the pipe and block it.
//
// Any thread; each started process belongs to the thread that started it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/process/CChildProcess.h"
#include "platform/FdHandle.h"

// Bounds of one adb command.
inline constexpr int kAdbCommandTimeoutMs = 20000;
inline constexpr int kAdbPushTimeoutMs = 60000;

// The adb program. At first: "adb" beside the running program when there is
// one, else "adb" found on PATH. Any thread.
std::wstring AdbPath();
void AdbSetPath(const std::wstring& path);
// programDir (folder form) + "adb" when that is an executable file, else the
// bare name "adb" that is looked up on PATH.
std::wstring AdbDefaultPath(const std::wstring& programDir);

// Starts adb with "-s" and the serial in front of the arguments when the
// serial is not empty. Standard input/output handles may be
// INVALID_HANDLE_VALUE (nothing). Null when adb did not start.
std::unique_ptr<CChildProcess> AdbRun(const std::wstring& serial, const std::vector<std::wstring>& arguments,
                                      HANDLE stdIn, HANDLE stdOut);
// Appends the bytes waiting in the pipe now (without blocking) to text.
void AdbReadOutput(HANDLE readEnd, std::string& text);

// How a bounded adb run ended.
enum class AdbEnd {
    Exited,      // adb ended by itself; the exit code is valid
    NotStarted,  // adb could not be started
    TimedOut,    // terminated: its time was up
    Stopped,     // terminated: the stop flag rose
};

struct AdbResult {
    AdbEnd end = AdbEnd::NotStarted;
    DWORD exitCode = 0;
    std::string output;  // standard output and error, in the locale's charset
    bool Succeeded() const { return end == AdbEnd::Exited && exitCode == 0; }
};

// Runs adb to its end: output read while it runs (at most 1 MiB kept), at
// most timeoutMs, terminated on time-out or as soon as *stop is true.
AdbResult AdbExec(const std::wstring& serial, const std::vector<std::wstring>& arguments, int timeoutMs,
                  const std::atomic<bool>* stop = nullptr);
// Waits for a started adb process in the same way (its output, if any, is the
// caller's). Terminates it on time-out or stop; waits for it after that.
AdbEnd AdbWait(CChildProcess& process, int timeoutMs, const std::atomic<bool>* stop, DWORD* exitCode);

// The commands. Each returns the started process (or null) and does not wait.
std::unique_ptr<CChildProcess> AdbKillServer();
std::unique_ptr<CChildProcess> AdbDevices(HANDLE stdOut);
std::unique_ptr<CChildProcess> AdbPush(const std::wstring& serial, const std::wstring& local,
                                       const std::wstring& remote);
std::unique_ptr<CChildProcess> AdbReverse(const std::wstring& serial, uint16_t port, const std::wstring& name);
std::unique_ptr<CChildProcess> AdbReverseRemove(const std::wstring& serial, uint16_t port, const std::wstring& name);
std::unique_ptr<CChildProcess> AdbInstall(const std::wstring& serial, const std::wstring& packageFile);
std::unique_ptr<CChildProcess> AdbForward(const std::wstring& serial, uint16_t port, const std::wstring& name);
std::unique_ptr<CChildProcess> AdbForwardRemove(const std::wstring& serial, uint16_t port);

// "connect" address, waited for: true when adb ended with 0 and its first
// output line holds "connected to" (also adb's answer for a device that was
// connected already).
bool AdbConnect(const std::wstring& address, int timeoutMs = kAdbCommandTimeoutMs,
                const std::atomic<bool>* stop = nullptr);

// The argument lists, for the commands run through AdbExec.
std::vector<std::wstring> AdbShellGetpropArgs(const std::wstring& property);
// The phone's shell prints the IPv4 address of wlan0 without its prefix length.
inline constexpr wchar_t kAdbWlan0Command[] = L"ip addr show wlan0 | grep -e wlan0$ | cut -d\" \" -f 6 | cut -d/ -f 1";

// The lines of adb output: split at line feeds, each cut before its first
// carriage return (adb ends lines with "\n" here, with "\r\n" or "\r\r\n"
// through a terminal on other systems), up to (not including) the first
// empty one; a last line without a line feed counts too.
std::vector<std::string> AdbOutputLines(const std::string& text);

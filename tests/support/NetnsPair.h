#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The result of a program run to its end.
struct ProcessResult {
    int exitCode = -1;  // -1 when it could not start or was killed at the time-out
    std::string output;  // standard output and standard error together
};

// Runs argv (no shell) to its end, killing it after the time-out.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// A child with pipes on its standard input and output. The destructor closes
// its input, and kills and reaps it when it has not ended within a second.
class SpawnedProcess {
public:
    SpawnedProcess() = default;
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool Start(const std::vector<std::string>& argv);
    // One line of its output without the newline; false at the time-out or its end.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    void CloseInput();
    // Its exit code, or -1 when it had to be killed at the time-out.
    int Wait(std::chrono::milliseconds timeout);

private:
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffered;
};

// A "pc" and a "phone" network namespace joined by a veth pair, made by
// scripts/netns-pair.sh (see there for the addresses) and removed again by
// the destructor. Tests that open non-loopback sockets run only in these.
class NetnsPair {
public:
    NetnsPair();
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    // False when namespaces cannot be made here; Error() says why.
    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    const std::string& Name() const { return m_name; }
    std::string Namespace(const std::string& side) const { return m_name + "-" + side; }

    // argv prefixed so that it runs inside one side ("pc" or "phone").
    std::vector<std::string> In(const std::string& side, const std::vector<std::string>& argv) const;
    // Runs the helper script with more arguments (e.g. {"addlinks", name, "10"}).
    ProcessResult Script(const std::vector<std::string>& args) const;
    // Runs fn on a thread that has entered one side's network namespace; sockets
    // it opens stay in that namespace. False when the namespace cannot be entered.
    bool RunIn(const std::string& side, const std::function<void()>& fn) const;
    // Moves the calling thread into one side for good. Called on the main
    // thread before any other thread exists, the whole process and every
    // thread and child it makes later live there (programs such as a web
    // engine that start their own threads and processes).
    bool EnterOnThisThread(const std::string& side) const;

private:
    bool m_ok = false;
    std::string m_error;
    std::string m_name;
};

}  // namespace testsupport

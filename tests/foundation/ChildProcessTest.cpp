/*
 * Starts real children, mostly the testchild helper, whose first argument picks what it does, and
 * checks exit codes, captured output, start failures and lifetimes. Streams and the tie to the
 * parent are set on a CChildProcess before it starts. Output travels through a pipe that the test
 * drains while it polls the child, because a full pipe would block the child. Destroying a
 * CChildProcess waits for its child, so tests with long sleepers must terminate or release them
 * first. Failed starts return -23 when the target does not exist and -22 for the other refusals
 * tested here.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/CTcpSocket.h"
#include "foundation/process/CAnonPipe.h"
#include "foundation/process/CChildProcess.h"
#include "foundation/text/StringConvert.h"
#include "platform/ShellOpen.h"
#include "support/TempDir.h"
#include "support/Waits.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::wstring TestChild() { return Utf82UnicodeStr((testsupport::BinDir() / "testchild").string()); }

// A pipe that is closed at the end of the test whatever happens.
struct OwnedPipe {
    // A test that closes one of these handles by hand must put a fresh CAnonPipe here afterwards.
    // Otherwise the destructor closes the same descriptor number again, which may by then belong
    // to something else.
    CAnonPipe pipe;
    OwnedPipe() { pipe.Create(); }
    ~OwnedPipe() { pipe.Close(); }
};

// Reads everything waiting in the pipe without blocking.
void DrainWaiting(HANDLE readEnd, std::string& out) {
    DWORD avail = 0;
    // Asking for no more than the bytes already waiting keeps ReadFile from blocking. An empty
    // pipe ends the loop through avail, a broken one through the failed peek.
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
        std::string chunk(avail, '\0');
        DWORD got = 0;
        if (!ReadFile(readEnd, chunk.data(), avail, &got, nullptr)) return;
        out.append(chunk, 0, got);
    }
}

// The adb layer's pattern: read the pipe while polling the child, until it ended.
std::string ReadUntilExit(CChildProcess& child, HANDLE readEnd, DWORD* code) {
    std::string out;
    for (;;) {
        // The child is polled before the pipe is drained. In the opposite order, bytes written
        // between the drain and the child's end would be lost; this way the last drain comes after
        // the end and picks them up.
        const bool ended = child.Wait(false, code);
        DrainWaiting(readEnd, out);
        if (ended) return out;
        pollfd p{FdFromHandle(readEnd), POLLIN, 0};
        // The callers still hold the write end, so the end of the child does not wake this poll.
        // The 10 ms limit makes the loop look at the child again.
        poll(&p, 1, 10);
    }
}

std::vector<std::string> SplitNul(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Each part ends with a zero byte, so empty parts survive: "a\0\0" gives "a" and "". Text
    // after the last zero byte is dropped, and empty input gives no parts.
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

bool ProcessGone(pid_t pid) {
    // An ended child that nobody has reaped still has its /proc entry, so this turns true only
    // after reaping.
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

}  // namespace

TEST(ChildProcess, ReportsExitCodes) {
    for (DWORD expected : {0u, 1u, 7u, 255u}) {
        SCOPED_TRACE(expected);
        CChildProcess child;
        ASSERT_EQ(child.StartProcess(TestChild(), {L"exit", std::to_wstring(expected)}, true), 0);
        // No exit status can be 12345, so a Wait that leaves the code untouched is noticed.
        DWORD code = 12345;
        EXPECT_TRUE(child.Wait(true, &code));
        EXPECT_EQ(code, expected);
        code = 12345;
        EXPECT_TRUE(child.Wait(false, &code)) << "an ended child stays readable";
        EXPECT_EQ(code, expected);
    }
}

TEST(ChildProcess, PollWaitTerminateAndNoChild) {
    CChildProcess none;
    DWORD code = 42;
    EXPECT_TRUE(none.Wait(false, &code));
    EXPECT_TRUE(none.Wait(true, &code));
    EXPECT_EQ(code, 42u) << "no child: the code is left alone";
    EXPECT_TRUE(none.Terminate());
    EXPECT_EQ(none.GetProcess(), 0);

    CChildProcess child;
    // Long enough that waiting for it could not pass for a slow machine.
    ASSERT_EQ(child.StartProcess(TestChild(), {L"sleep", L"600000"}, true), 0);
    EXPECT_GT(child.GetProcess(), 0);
    const auto start = Clock::now();
    EXPECT_FALSE(child.Wait(false, &code));
    EXPECT_LT(Clock::now() - start, 60s) << "a poll does not wait";
    EXPECT_FALSE(child.WaitFor(30, &code));
    EXPECT_TRUE(child.Terminate());
    EXPECT_TRUE(child.WaitFor(testsupport::CeilingMs(), &code));
    // Terminate yields 1, whereas a kill from elsewhere reads as 128 plus the signal number, as
    // the last test shows.
    EXPECT_EQ(code, 1u) << "a terminated child reads exit code 1";
}

TEST(ChildProcess, ArgumentsArriveIntactAsSeparateValues) {
    // Each of these would be split, merged or interpreted if the arguments went
    // through a joined command line or a shell.
    const std::vector<std::wstring> args = {
        L"args",
        L"with blanks  inside",
        L"\"quoted\"",
        L"it's",
        L"back\\slash\\",
        L"",
        L"中文 投屏",
        L"émoji 😀",
        L"$(touch /tmp/should-not-exist) ; * | &",
        L"-s",
        L"R58M 123\"ABC",
    };
    OwnedPipe out;
    CChildProcess child;
    child.SetStdOut(out.pipe.GetWriteHandle());
    ASSERT_EQ(child.StartProcess(TestChild(), args, true), 0);
    DWORD code = 99;
    const std::string text = ReadUntilExit(child, out.pipe.GetReadHandle(), &code);
    EXPECT_EQ(code, 0u);
    const std::vector<std::string> got = SplitNul(text);
    // The first argument only selects the helper's mode and is not echoed, hence one part fewer
    // and the shifted index below. The empty argument shows up as an empty part.
    ASSERT_EQ(got.size(), args.size() - 1);
    for (size_t i = 1; i < args.size(); ++i) EXPECT_EQ(got[i - 1], Unicode2Utf8Str(args[i])) << i;

    // The joined text is only for display.
    std::wstring joined = TestChild();
    // Plain blanks and no quoting: the empty argument leaves two blanks in a row, so this text
    // cannot be split back into the arguments.
    for (const auto& a : args) joined += L" " + a;
    EXPECT_EQ(child.GetCmdLine(), joined);
}

TEST(ChildProcess, CapturesOutputLargerThanThePipeBuffer) {
    // stdout and stderr share the pipe; 4 MiB is far more than the pipe holds,
    // so the child blocks until the owner reads while it runs.
    const long size = 4L * 1024 * 1024;
    OwnedPipe out;
    CChildProcess child;
    child.SetStdOut(out.pipe.GetWriteHandle());
    ASSERT_EQ(child.StartProcess(TestChild(), {L"spew", std::to_wstring(size)}, true), 0);
    DWORD code = 99;
    const std::string text = ReadUntilExit(child, out.pipe.GetReadHandle(), &code);
    EXPECT_EQ(code, 0u);
    // The extra 10 bytes are "spew-done\n" from standard error. The size must be right before the
    // loop indexes the text. A period of 251 does not line up with blocks of a power of two, so a
    // lost or repeated block breaks the pattern.
    ASSERT_EQ(text.size(), static_cast<size_t>(size) + 10);
    bool patternOk = true;
    for (long i = 0; i < size && patternOk; ++i) patternOk = static_cast<unsigned char>(text[i]) == i % 251;
    EXPECT_TRUE(patternOk);
    EXPECT_EQ(text.substr(static_cast<size_t>(size)), "spew-done\n") << "standard error goes into the same pipe";
}

TEST(ChildProcess, StartFailures) {
    testsupport::TempDir dir;
    const std::string document = (dir.path() / "notes.txt").string();
    std::ofstream(document) << "not a program";
    const std::wstring wdoc = Utf82UnicodeStr(document);

    struct Case {
        const char* what;
        std::wstring program;
        std::vector<std::wstring> args;
        int expected;
    };
    // -23 means nothing was found under that path or name; -22 covers a target that exists but
    // cannot be executed, and arguments that cannot be passed on. A C argument ends at its first
    // zero byte, so "0\0x" would arrive as "0" and is refused instead.
    const std::vector<Case> cases = {
        {"missing absolute path", Utf82UnicodeStr((dir.path() / "no-such-program").string()), {}, -23},
        {"missing name on PATH", L"tovanel-no-such-program-x9", {}, -23},
        {"not executable", wdoc, {}, -22},
        {"a folder", Utf82UnicodeStr(dir.str()), {}, -22},
        {"NUL inside an argument", TestChild(), {L"exit", std::wstring(L"0\0x", 3)}, -22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChildProcess child;
        EXPECT_EQ(child.StartProcess(c.program, c.args, true), c.expected);
        EXPECT_EQ(child.GetProcess(), 0);
        DWORD code = 5;
        EXPECT_TRUE(child.Wait(true, &code)) << "nothing to wait for after a failed start";
        EXPECT_EQ(code, 5u);
    }
}

TEST(ChildProcess, CommandLineLimitIsCountedOnTheJoinedText) {
    // program + " exit 0 " + padding: exactly 32766 visible characters starts.
    const std::wstring program = TestChild();
    const size_t fixed = program.size() + std::wstring(L" exit 0 ").size();
    ASSERT_LT(fixed, 32766u);
    const std::wstring padding(32766 - fixed, L'p');
    {
        CChildProcess child;
        // "args" is as long as the "exit" counted above, so the sum holds. With a program path of
        // 40 characters, fixed is 48 and the padding 32718, and 40 + 1 + 4 + 1 + 1 + 1 + 32718 =
        // 32766.
        EXPECT_EQ(child.StartProcess(program, {L"args", L"0", padding}, true), 0);
        EXPECT_EQ(child.GetCmdLine().size(), 32766u);
        DWORD code = 9;
        EXPECT_TRUE(child.Wait(true, &code));
    }
    {
        CChildProcess child;
        EXPECT_EQ(child.StartProcess(program, {L"args", L"0", padding + L"p"}, true), -22);
        EXPECT_EQ(child.GetProcess(), 0);
        EXPECT_TRUE(child.GetCmdLine().empty()) << "a command that was too long was never tried";
    }
}

TEST(ChildProcess, ChildGetsOnlyTheDescriptorsItWasGiven) {
    // Pipes and sockets of the program (another child's pipe included) must not
    // leak into a child.
    OwnedPipe out, other;
    // Port 0 lets the kernel pick a free port. The listener and the second pipe are there only to
    // be open while the child starts; its report may name just the three standard streams.
    CTcpSocket listener = CTcpSocket::Listen(0x7F000001, 0, 3);
    ASSERT_TRUE(listener.IsValid());
    CChildProcess child;
    child.SetStdOut(out.pipe.GetWriteHandle());
    ASSERT_EQ(child.StartProcess(TestChild(), {L"fds"}, true), 0);
    DWORD code = 99;
    const std::string text = ReadUntilExit(child, out.pipe.GetReadHandle(), &code);
    listener.Close();
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(text, "0 1 2");
}

TEST(ChildProcess, EndOfInputReachesAChildWhileAnotherChildRuns) {
    // With inherited pipe ends, the second child would hold the first one's
    // input open and the first would never see the end of its input.
    OwnedPipe in, out;
    CChildProcess reader;
    reader.SetStdIn(in.pipe.GetReadHandle());
    reader.SetStdOut(out.pipe.GetWriteHandle());
    ASSERT_EQ(reader.StartProcess(TestChild(), {L"cat"}, true), 0);

    CChildProcess bystander;
    ASSERT_EQ(bystander.StartProcess(TestChild(), {L"sleep", L"600000"}, true), 0);
    // The bystander sleeps for ten minutes and its destructor waits for it. Declared after it,
    // this guard runs first, so a failed ASSERT below ends the test instead of hanging it.
    testsupport::AtScopeEnd endBystander{[&] { bystander.Terminate(); }};

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(in.pipe.GetWriteHandle(), "ping\n", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    // The reader sees the end of its input only when no process holds the write end any more, so
    // the test gives up its own copy. The fresh pipe object keeps the destructor from closing
    // these numbers again.
    CloseHandle(in.pipe.GetWriteHandle());
    CloseHandle(in.pipe.GetReadHandle());
    in.pipe = CAnonPipe();

    DWORD code = 99;
    EXPECT_TRUE(reader.WaitFor(testsupport::CeilingMs(), &code)) << "cat never saw the end of its input";
    EXPECT_EQ(code, 0u);
    reader.Terminate();  // fail rather than hang in the destructor when it never ended
    std::string text;
    DrainWaiting(out.pipe.GetReadHandle(), text);
    EXPECT_EQ(text, "ping\n");
    EXPECT_TRUE(bystander.Terminate());
}

TEST(ChildProcess, DestructorWaitsButCloseProcessLetsGo) {
    auto start = Clock::now();
    {
        CChildProcess child;
        ASSERT_EQ(child.StartProcess(TestChild(), {L"sleep", L"300"}, true), 0);
    }
    // The child sleeps 300 ms; 250 leaves some slack for timers.
    EXPECT_GE(Clock::now() - start, 250ms) << "destruction returned before the child ended";

    pid_t pid = 0;
    {
        CChildProcess child;
        // Long enough that waiting for it could not pass for a slow machine.
        ASSERT_EQ(child.StartProcess(TestChild(), {L"sleep", L"600000"}, true), 0);
        // CloseProcess forgets the child, so its pid is saved first, for the kill and the /proc
        // check.
        pid = child.GetProcess();
        start = Clock::now();
        child.CloseProcess();
        EXPECT_EQ(child.GetProcess(), 0);
    }
    EXPECT_LT(Clock::now() - start, 60s) << "a released child is not waited for";
    // Once it has ended, a later start reaps it: no zombie stays behind.
    kill(pid, SIGKILL);
    // Reaping happens inside a later start, and the killed child may not have ended by the first
    // one, so each attempt starts another short-lived child.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        CChildProcess next;
        EXPECT_EQ(next.StartProcess(TestChild(), {L"exit", L"0"}, true), 0);
        return ProcessGone(pid);
    }));
}

TEST(ChildProcess, PipeReportsBrokenOnceEveryWriterIsGone) {
    OwnedPipe out;
    CChildProcess child;
    child.SetStdOut(out.pipe.GetWriteHandle());
    ASSERT_EQ(child.StartProcess(TestChild(), {L"args", L"abc"}, true), 0);
    DWORD code = 0;
    ASSERT_TRUE(child.Wait(true, &code));
    CloseHandle(out.pipe.GetWriteHandle());  // now the pipe has no writer at all

    char buf[16];
    DWORD got = 0, avail = 0;
    // Data left in the pipe outlives its writers: the peek still succeeds and reports "abc" and
    // its zero byte. Only once these are read do peek and read fail as broken.
    ASSERT_TRUE(PeekNamedPipe(out.pipe.GetReadHandle(), nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 4u);
    ASSERT_TRUE(ReadFile(out.pipe.GetReadHandle(), buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(std::string(buf, got), std::string("abc\0", 4));
    EXPECT_FALSE(PeekNamedPipe(out.pipe.GetReadHandle(), nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE_CODE);
    EXPECT_FALSE(ReadFile(out.pipe.GetReadHandle(), buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE_CODE);
    CloseHandle(out.pipe.GetReadHandle());
    out.pipe = CAnonPipe();
}

TEST(AnonPipe, CloseIsSafeOnAFailedOrClosedPipe) {
    CAnonPipe never;
    never.Close();  // no pipe: nothing to close
    EXPECT_EQ(never.GetWriteHandle(), INVALID_HANDLE_VALUE);

    CAnonPipe pipe;
    pipe.Create();
    ASSERT_NE(pipe.GetWriteHandle(), INVALID_HANDLE_VALUE);
    const int readFd = FdFromHandle(pipe.GetReadHandle());
    EXPECT_TRUE(fcntl(readFd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(FdFromHandle(pipe.GetWriteHandle()), F_GETFD) & FD_CLOEXEC);
    pipe.Close();
    EXPECT_EQ(fcntl(readFd, F_GETFD), -1);

    // A descriptor that reuses the old number must survive a second Close.
    int fds[2];
    // The kernel hands out the lowest free numbers, so this pipe is likely to get the two just
    // released. A Close that had kept its old handles would close them.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pipe.Close();
    EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
    EXPECT_NE(fcntl(fds[1], F_GETFD), -1);
    close(fds[0]);
    close(fds[1]);
}

TEST(ChildProcess, ShellStartRunsProgramsAndOpensDocuments) {
    testsupport::TempDir dir;
    // A stand-in for the desktop's opener that records what it was asked to open.
    const auto opener = dir.path() / "xdg-open";
    const auto record = dir.path() / "opened.txt";
    // The opener writes each argument on a line of its own, so the blank in "clip 1.mp4" would
    // reveal a path that was split. PATH holds only this folder, so no installed opener can step
    // in.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
    chmod(opener.c_str(), 0755);
    const std::string document = (dir.path() / "clip 1.mp4").string();
    std::ofstream(document) << "x";
    testsupport::ScopedEnv path("PATH", dir.str());

    {
        CChildProcess child;
        EXPECT_EQ(child.StartShell(Utf82UnicodeStr(document), {L"ignored"}, true), 0);
        DWORD code = 9;
        EXPECT_TRUE(child.WaitFor(testsupport::CeilingMs(), &code));
        EXPECT_EQ(code, 0u);
        std::ifstream in(record);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, document);
        // Unlike after StartProcess, the command line here is the parameters alone, without the
        // program.
        EXPECT_EQ(child.GetCmdLine(), L"ignored");
    }
    {
        // A program runs itself with its arguments.
        CChildProcess child;
        EXPECT_EQ(child.StartShell(TestChild(), {L"exit", L"3"}, true), 0);
        DWORD code = 9;
        EXPECT_TRUE(child.WaitFor(testsupport::CeilingMs(), &code));
        EXPECT_EQ(code, 3u);
        EXPECT_EQ(child.GetCmdLine(), L"exit 3");
    }
    {
        CChildProcess child;
        EXPECT_EQ(child.StartShell(Utf82UnicodeStr((dir.path() / "missing.txt").string()), {}, true), -23);
    }
    {
        // The shell's parameter limit: 8191 characters start, 8192 do not.
        CChildProcess child;
        const std::wstring pad(8191 - 7, L'p');  // "exit 0 " is 7 characters
        // 7 + 8183 makes 8190 characters, which start; 7 + 8186 makes 8193, which are refused. The
        // program's path does not count towards this limit.
        EXPECT_EQ(child.StartShell(TestChild(), {L"exit", L"0", pad.substr(1)}, true), 0);
        EXPECT_EQ(child.GetCmdLine().size(), 8190u);
        CChildProcess tooLong;
        EXPECT_EQ(tooLong.StartShell(TestChild(), {L"exit", L"0", pad + L"pp"}, true), -22);
    }
}

TEST(ChildProcess, ShellStartWithoutAnOpenerFails) {
    testsupport::TempDir empty;
    testsupport::ScopedEnv path("PATH", empty.str());
    const std::string document = (empty.path() / "a.txt").string();
    std::ofstream(document) << "x";
    CChildProcess child;
    EXPECT_EQ(child.StartShell(Utf82UnicodeStr(document), {}, true), -22) << "the file exists: not -23";
    // A URL is not looked up as a file, so it too gives -22 and not -23.
    EXPECT_EQ(child.StartShell(L"https://example.invalid/", {}, true), -22);
}

TEST(ShellOpen, PlansWhatOpenMeans) {
    testsupport::TempDir dir;
    const std::string helper = (dir.path() / "kelprep").string();
    std::ofstream(helper) << "#!/bin/sh\n";
    chmod(helper.c_str(), 0755);
    const std::string doc = (dir.path() / "a.png").string();
    std::ofstream(doc) << "x";

    struct Case {
        const char* what;
        std::string file;
        bool root;
        std::vector<std::string> argv;
        int error;
    };
    // Elevation through pkexec is planned for the helper only when the caller is not root. The
    // helper keeps its arguments, while documents, folders and URLs drop them and pass only their
    // own name to the opener. A missing file yields an error and an empty argv.
    const std::vector<Case> cases = {
        {"setup helper as a user asks for elevation", helper, false, {"pkexec", helper, "--type", "x y"}, 0},
        {"setup helper as root runs directly", helper, true, {helper, "--type", "x y"}, 0},
        {"document goes to the opener", doc, false, {"xdg-open", doc}, 0},
        {"folder goes to the opener", dir.str(), false, {"xdg-open", dir.str()}, 0},
        {"URL goes to the opener", "https://example.invalid/a?b", false, {"xdg-open", "https://example.invalid/a?b"}, 0},
        {"missing file", doc + ".missing", false, {}, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::ShellStartPlan plan = platform::PlanShellStart(c.file, {"--type", "x y"}, c.root);
        EXPECT_EQ(plan.error, c.error);
        EXPECT_EQ(plan.argv, c.argv);
    }
}

// A child tied to its parent (the start-up animation's stand-in for a
// kill-on-close job) starts like any other: same arguments, streams and
// descriptors, same failures.
TEST(ChildProcess, ATiedChildStartsLikeAnyOther) {
    OwnedPipe out;
    CChildProcess child;
    child.SetDieWithParent(true);
    child.SetStdOut(out.pipe.GetWriteHandle());
    ASSERT_EQ(child.StartProcess(TestChild(), {L"args", L"with blanks", L"中文", L""}, true), 0);
    DWORD code = 99;
    EXPECT_EQ(SplitNul(ReadUntilExit(child, out.pipe.GetReadHandle(), &code)),
              (std::vector<std::string>{"with blanks", "中文", ""}));
    EXPECT_EQ(code, 0u);

    CChildProcess fds;
    fds.SetDieWithParent(true);
    fds.SetStdOut(out.pipe.GetWriteHandle());
    ASSERT_EQ(fds.StartProcess(TestChild(), {L"fds"}, true), 0);
    // The pipe can be used again because the first child's output was drained to its end.
    EXPECT_EQ(ReadUntilExit(fds, out.pipe.GetReadHandle(), &code), "0 1 2");

    testsupport::TempDir dir;
    const std::string document = (dir.path() / "notes.txt").string();
    std::ofstream(document) << "not a program";
    const struct {
        std::wstring program;
        int expected;
    } failures[] = {
        {Utf82UnicodeStr((dir.path() / "no-such-program").string()), -23},
        {L"tovanel-no-such-program-x9", -23},
        {Utf82UnicodeStr(document), -22},
        {Utf82UnicodeStr(dir.str()), -22},
    };
    // The codes match those in StartFailures: the tie must not hide why a start failed.
    for (const auto& f : failures) {
        CChildProcess failed;
        failed.SetDieWithParent(true);
        EXPECT_EQ(failed.StartProcess(f.program, {}, true), f.expected) << Unicode2Utf8Str(f.program);
        EXPECT_EQ(failed.GetProcess(), 0);
    }
}

// The tie is to the starting thread: when it ends, the kernel kills the child.
TEST(ChildProcess, ATiedChildDiesWithTheThreadThatStartedIt) {
    CChildProcess child;
    child.SetDieWithParent(true);
    int started = -1;
    std::thread starter([&] { started = child.StartProcess(TestChild(), {L"sleep", L"120000"}, true); });
    // The join makes sure the starting thread is gone, and makes its write to started visible
    // here. A tied child must therefore be started from a thread that lives as long as the child
    // is needed, not from a short-lived worker.
    starter.join();
    ASSERT_EQ(started, 0);
    DWORD code = 0;
    ASSERT_TRUE(child.WaitFor(testsupport::CeilingMs(), &code)) << "the child outlived the thread that started it";
    // SIGKILL is 9, so the code is 137.
    EXPECT_EQ(code, 128u + SIGKILL);
}

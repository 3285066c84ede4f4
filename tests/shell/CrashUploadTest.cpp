// The crash report: the upload observer's form and its once-per-run rule,
// the loader's failures, and real crashes of a probe program whose crash-catch
// library hands the report to its reporter process, against a loopback log
// host.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/hooks/MessageBoxPort.h"
#include "platform/ProcessSpawn.h"
#include "shell/crash/CBLLDumpCatchUpload.h"
#include "shell/crash/CCatchHelperDll.h"
#include "shell/profile/ProductProfile.h"
#include "shell/FormFields.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

using namespace testsupport;

namespace {

struct RecordedBox {
    std::wstring text, caption;
    UINT flags = 0;
};

// Takes the place of the message box for as long as it lives and answers 1 at once, so nothing
// waits for a user. The destructor clears the port and does not restore an earlier one, so two of
// these must not overlap.
class RecordingBoxes : public IMessageBoxPort {
public:
    RecordingBoxes() { SetMessageBoxPort(this); }
    ~RecordingBoxes() override { SetMessageBoxPort(nullptr); }
    int MessageBoxW(HWND, const std::wstring& text, const std::wstring& caption, UINT flags) override {
        boxes.push_back({text, caption, flags});
        return 1;
    }
    std::vector<RecordedBox> boxes;
};

std::string ProfileJson(const std::string& logHost) {
    // "&" and "=" inside the values would split the form if they were sent raw, so they show
    // whether the encoding is done. The host is pasted in unescaped and must not contain quotes.
    return R"({"channel_code": "ch&7", "user_id": "u=42", "machine_code": "AB-CD-EF",
               "hosts": {"log": ")" + logHost + R"("}})";
}

class CrashUploadTest : public ::testing::Test {
protected:
    void LoadProfile(const std::string& logHost) {
        const auto file = dir.path() / "profile.json";
        WriteBytes(file, ProfileJson(logHost));
        ASSERT_TRUE(profile.LoadFile(WidePath(file)));
    }

    TempDir dir;
    ProductProfile profile;
    RecordingBoxes boxes;
};

TEST_F(CrashUploadTest, FirstCrashPostsTheFormOnceAndShowsTheReply) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK", "收到"); });
    ASSERT_TRUE(server.ok());
    LoadProfile(server.base() + "/log/");
    CBLLDumpCatchUpload uploader(profile);

    EXCEPTION_RECORD record;
    record.ExceptionCode = 0xC0000005;
    record.ExceptionFlags = 1;
    // Printed at full 64-bit width with capital digits: 0x1234abcd becomes 0x000000001234ABCD. The
    // code and the flags are printed with eight digits in lower case.
    record.ExceptionAddress = reinterpret_cast<void*>(0x1234abcd);
    record.NumberParameters = 2;
    EXCEPTION_POINTERS pointers;
    pointers.ExceptionRecord = &record;
    // The result is 1 for the report that is sent and also for the one that is dropped.
    EXPECT_EQ(uploader.OnException(&pointers, "a=1&b=2 crash"), 1);
    // A second crash of the run sends nothing.
    EXPECT_EQ(uploader.OnException(&pointers, "again"), 1);

    ASSERT_EQ(server.requestCount(), 1u);
    const HttpRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    // The script name is joined to a host path that already ends in a slash without doubling it;
    // other tests pass a host with no slash at the end.
    EXPECT_EQ(request.target, "/log/DoLoadLog.php");
    // Keys in ascending order, each value percent-encoded.
    EXPECT_EQ(request.body.rfind("exception=a%3D1%26b%3D2%20crash", 0), 0u) << request.body;
    EXPECT_NE(request.body.find("&mcode=AB-CD-EF&uid=u%3D42&vform=ch%267"), std::string::npos) << request.body;
    const auto fields = shelltest::FormFields(request.body);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields.at("uid"), "u=42");
    EXPECT_EQ(fields.at("vform"), "ch&7");
    const std::string& exception = fields.at("exception");
    // The library's text comes first and the record's description follows it directly, with no
    // separator. What comes after "SysName:" depends on the machine, so only the parts around it
    // are compared.
    EXPECT_EQ(exception.rfind("a=1&b=2 crash"
                              "ExceptionCode:0xc0000005,ExceptionFlags:0x00000001,SysName:",
                              0),
              0u)
        << exception;
    EXPECT_NE(exception.find(",ExceptionAddress:0x000000001234ABCD,NumberParameters:0x00000002\n\n\n"),
              std::string::npos)
        << exception;

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, L"收到");
    EXPECT_EQ(boxes.boxes[0].caption, L"提示");
    EXPECT_TRUE(boxes.boxes[0].flags & MB_SYSTEMMODAL);
}

TEST_F(CrashUploadTest, WithoutAnExceptionRecordOnlyTheLibraryTextIsSent) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK", "ok"); });
    ASSERT_TRUE(server.ok());
    LoadProfile(server.base());
    EXCEPTION_POINTERS noRecord;
    // Both ways of having no record: no pointers at all, and pointers in which none was set.
    for (EXCEPTION_POINTERS* pointers : {static_cast<EXCEPTION_POINTERS*>(nullptr), &noRecord}) {
        // A new uploader for each pass, because the once-only rule is kept per object; a shared
        // one would send a single request and the count of 2 would fail.
        CBLLDumpCatchUpload uploader(profile);
        EXPECT_EQ(uploader.OnException(pointers, "only text"), 1);
    }
    ASSERT_EQ(server.requestCount(), 2u);
    for (const HttpRequest& request : server.requests())
        EXPECT_EQ(shelltest::FormFields(request.body).at("exception"), "only text");
}

TEST_F(CrashUploadTest, FailedPostShowsTheTransferErrorAndStillAnswersOne) {
    // A port that nothing listens on: the server is stopped before the report.
    auto server = std::make_unique<HttpTestServer>([](const HttpRequest&) { return HttpResponse::Status(200, "OK"); });
    // The address is copied while the server exists; the reset then frees the port, and the
    // connection is refused.
    const std::string base = server->base();
    server.reset();
    LoadProfile(base);
    CBLLDumpCatchUpload uploader(profile);
    EXPECT_EQ(uploader.OnException(nullptr, "x"), 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, L"错误");
    // The wording of the error comes from the transfer layer, so only its presence is checked.
    EXPECT_FALSE(boxes.boxes[0].text.empty());
}

TEST_F(CrashUploadTest, SilentLogHostIsCutOffByTheTimeout) {
    HttpTestServer server([](const HttpRequest&) {
        HttpResponse r;
        r.neverAnswer = true;
        return r;
    });
    ASSERT_TRUE(server.ok());
    LoadProfile(server.base());
    CBLLDumpCatchUpload uploader(profile);
    // Short limits in milliseconds keep the test quick; the host accepts the request but does not
    // reply.
    uploader.SetTimeouts(1000, 1000);
    EXPECT_EQ(uploader.OnException(nullptr, "x"), 1);
    // The host reads the request on a thread of its own, which a busy machine
    // may run only after the client has given up.
    EXPECT_TRUE(WaitUntil([&] { return server.requestCount() >= 1; }));
    // Still one after the timeout: the report is not tried again.
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, L"错误");
    server.stop();
}

TEST(CrashUploadIds, TravelOnlyOverHttpsOrLoopback) {
    const struct {
        const char* url;
        bool carries;
    } cases[] = {
        {"https://log.example.test/DoLoadLog.php", true},
        {"HTTPS://LOG.EXAMPLE.TEST/", true},
        {"http://127.0.0.1:8080/DoLoadLog.php", true},
        {"http://127.8.9.10/x", true},
        {"http://localhost/DoLoadLog.php", true},
        {"http://[::1]:99/DoLoadLog.php", true},
        {"http://log.example.test/DoLoadLog.php", false},
        {"http://127.0.0.1.example.test/", false},
        {"http://127.0.0.1@log.example.test/", false},
        {"http://10.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CBLLDumpCatchUpload::MayCarryIds(c.url), c.carries) << c.url;
}

TEST(CatchHelperDllTest, MissingLibraryOrExportIsReportedAndLeavesNoInterface) {
    RecordingBoxes boxes;
    {
        CCatchHelperDll missing("/nonexistent/libcatchhelper.so");
        EXPECT_EQ(missing.GetInterface(), nullptr);
    }
    {
        // A real library without the export.
        CCatchHelperDll noExport((BinDir() / "libZeZadEvod.so").string());
        EXPECT_EQ(noExport.GetInterface(), nullptr);
    }
    {
        // A bare file name ends in the same load error as a path that does not exist.
        CCatchHelperDll relative("libcatchhelper.so");
        EXPECT_EQ(relative.GetInterface(), nullptr);
    }
    // One box for each object, in the order the objects were made. The load error names
    // catchhelper.dll whatever path was given.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0].text, L"无法加载DLL,catchhelper.dll");
    EXPECT_EQ(boxes.boxes[1].text, L"无法获取导出函数,getBLLDumpCatchMgrExportInterface");
    EXPECT_EQ(boxes.boxes[2].text, L"无法加载DLL,catchhelper.dll");
    for (const auto& box : boxes.boxes) EXPECT_EQ(box.caption, L"提示");
}

// ---- real crashes of the probe program

struct ProbeRun {
    // The raw wait status, to be read with WIFSIGNALED or WIFEXITED. Its initial 0 also reads as a
    // normal exit, so a run that could not start is recognised by reporterEnded staying false.
    int status = 0;
    std::string out, err;
    bool reporterEnded = false;  // the probe's stderr closed: probe and reporter are gone
};

// Runs crashprobe with the profile in configHome and reads its output until
// every holder of its stderr (the reporter too) has closed it.
ProbeRun RunProbe(const std::string& configHome, const std::vector<std::string>& args) {
    ProbeRun run;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child, which gets only the two write
    // ends handed over in stdio. A stray copy of a write end would delay the end of file below.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return run;
    platform::SpawnedProcess probe;
    {
        // The variables are needed only at the spawn, when the child takes its copy of the
        // environment.
        ScopedEnv config("XDG_CONFIG_HOME", configHome);
        // AddressSanitizer would otherwise catch these signals itself, and the crash would not
        // reach the library's handlers or end the probe by its signal.
        ScopedEnv asan("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0");
        std::vector<std::string> argv = {(BinDir() / "crashprobe").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::SpawnStdio stdio;
        stdio.out = outPipe[1];
        stdio.err = errPipe[1];
        probe.Spawn(argv, stdio);
    }
    // As long as this process holds the write ends, the reads below cannot see an end of file,
    // even after the probe and the reporter are gone.
    close(outPipe[1]);
    close(errPipe[1]);
    const auto until = std::chrono::steady_clock::now() + Ceiling();
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < until) {
        // poll skips an entry whose descriptor is -1, so a pipe that has closed no longer wakes
        // the loop.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        // The 200 ms limit lets the loop look at its deadline even when nothing is written.
        if (poll(fds, 2, 200) <= 0) continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up is reported here as well as data; read then returns 0, which marks the
            // pipe as closed.
            if (!fds[i].revents) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) (i ? run.err : run.out).append(buf, static_cast<size_t>(n));
            else (i ? errOpen : outOpen) = false;
        }
    }
    // False when the deadline passed with a pipe still open, which means some process still holds
    // it.
    run.reporterEnded = !outOpen && !errOpen;
    close(outPipe[0]);
    close(errPipe[0]);
    // The probe may have closed its output and still be running, so the wait is bounded and a
    // probe that hangs is killed.
    if (!probe.WaitExit(CeilingMs(), &run.status)) probe.Kill();
    return run;
}

class CrashProbeTest : public ::testing::Test {
protected:
    void WriteProfile(const std::string& logHost) {
        std::filesystem::create_directories(home.path() / "Tovanel");
        WriteBytes(home.path() / "Tovanel" / "profile.json", ProfileJson(logHost));
    }
    TempDir home;
};

TEST_F(CrashProbeTest, EachKindOfCrashMakesExactlyOneUpload) {
    const struct {
        const char* crash;
        int signal;
        const char* name;
        const char* code;
    } cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", "ExceptionCode:0xc0000005"},
        {"abort", SIGABRT, "SIGABRT", "ExceptionCode:0x40000015"},
        {"fpe", SIGFPE, "SIGFPE", "ExceptionCode:0xc0000094"},
        {"threads", SIGSEGV, "SIGSEGV", "ExceptionCode:0xc0000005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crash);
        // A new server for each row starts the request count at zero. Its address changes too, so
        // the profile is written again after it.
        HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK", "logged"); });
        ASSERT_TRUE(server.ok());
        WriteProfile(server.base() + "/");
        const ProbeRun run = RunProbe(home.str(), {"--crash", c.crash});
        EXPECT_EQ(run.out, "armed\n");
        // Checked before the requests are counted: the report is sent by the reporter, so only its
        // end shows that no further upload can follow.
        ASSERT_TRUE(run.reporterEnded) << run.err;
        // The probe still dies of the original signal, so catching the crash does not hide it from
        // the parent process.
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
        EXPECT_EQ(WTERMSIG(run.status), c.signal);
        ASSERT_EQ(server.requestCount(), 1u) << run.err;
        const HttpRequest request = server.requests()[0];
        EXPECT_EQ(request.target, "/DoLoadLog.php");
        const auto fields = shelltest::FormFields(request.body);
        EXPECT_EQ(fields.at("uid"), "u=42");
        EXPECT_EQ(fields.at("mcode"), "AB-CD-EF");
        EXPECT_EQ(fields.at("vform"), "ch&7");
        const std::string& exception = fields.at("exception");
        EXPECT_EQ(exception.rfind(c.name, 0), 0u) << exception;
        EXPECT_NE(exception.find(c.code), std::string::npos) << exception;
        EXPECT_NE(exception.find("#0 0x"), std::string::npos) << exception;
        // The reply went to the reporter's message output.
        EXPECT_NE(run.err.find("logged"), std::string::npos) << run.err;
    }
}

TEST_F(CrashProbeTest, AccessViolationCarriesTheFaultAddress) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK"); });
    ASSERT_TRUE(server.ok());
    WriteProfile(server.base());
    const ProbeRun run = RunProbe(home.str(), {"--crash", "segv"});
    ASSERT_EQ(server.requestCount(), 1u) << run.err;
    const std::string exception = shelltest::FormFields(server.requests()[0].body).at("exception");
    EXPECT_NE(exception.find("fault address 0x10,"), std::string::npos) << exception;
    // An access violation carries two parameters, the kind of access and the address.
    EXPECT_NE(exception.find("NumberParameters:0x00000002"), std::string::npos) << exception;
}

TEST_F(CrashProbeTest, NormalEndSendsNothingAndTheReporterEnds) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK"); });
    ASSERT_TRUE(server.ok());
    WriteProfile(server.base());
    const ProbeRun run = RunProbe(home.str(), {"--crash", "none"});
    EXPECT_TRUE(run.reporterEnded);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // The reporter has ended by now, so a late upload cannot slip past this count.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CrashProbeTest, SilentLogHostDoesNotKeepTheReporterAlive) {
    HttpTestServer server([](const HttpRequest&) {
        HttpResponse r;
        r.neverAnswer = true;
        return r;
    });
    ASSERT_TRUE(server.ok());
    WriteProfile(server.base());
    const ProbeRun run = RunProbe(home.str(), {"--crash", "segv", "--timeout-ms", "1500"});
    // Without the cut-off the reporter would wait for the reply and keep stderr open, and RunProbe
    // would reach its deadline with this still false.
    EXPECT_TRUE(run.reporterEnded);
    EXPECT_TRUE(WaitUntil([&] { return server.requestCount() >= 1; }));  // read on the host's own thread
    EXPECT_EQ(server.requestCount(), 1u);
    // The caption of the error box, which the reporter writes to its message output.
    EXPECT_NE(run.err.find("错误"), std::string::npos) << run.err;
    server.stop();
}

}  // namespace

// The real program at the end of the user's session and with broken state
// files. SIGTERM (a logout, systemctl) while a mirrored phone is recorded
// ends the program as its window's close does, without a question: exit code
// 0, a recording that plays to its end, the settings of the run in
// config.ini, adb told to end its server and no server of ours left. SIGINT
// and SIGHUP do the same. The program is listed under its own name, and its
// children get the user's environment and nothing more. A FIFO or /dev/zero
// where config.ini and profile.json belong: the program starts with its
// defaults and leaves those files as they are.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";

// config.ini as text: the program writes UTF-16LE; the keys are ASCII.
std::string SettingsText(const fs::path& ini) {
    std::ifstream in(ini, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}

std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::map<std::string, std::string> env;
    for (std::string entry; std::getline(in, entry, '\0');)
        if (const size_t eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    return env;
}

std::string ExeOf(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// Every process below pid (children, their children, ...).
std::vector<pid_t> DescendantsOf(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        children.emplace(parent, std::stoi(name));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> open = {root};
    while (!open.empty()) {
        const pid_t p = open.back();
        open.pop_back();
        for (auto [it, end] = children.equal_range(p); it != end; ++it) {
            found.push_back(it->second);
            open.push_back(it->second);
        }
    }
    return found;
}

bool Alive(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    return false;
}

class SessionEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        ASSERT_TRUE(x.Ok());
    }

    // The program ends by itself after signo: exit code 0 (the bound that
    // cuts a hanging ending short gives 1), the main window and the rest
    // released in order, the first-use guide's answer of this run saved.
    void ExpectOrderlyEnd(ProgramProcess& program, CablePhoneRun& run, int signo) {
        ASSERT_EQ(::kill(program.Pid(), signo), 0);
        int code = -2;
        ASSERT_TRUE(program.WaitExit(60000, &code)) << program.Output();
        EXPECT_EQ(code, 0) << program.Output();
        const std::vector<std::string> order = {"session end (signal " + std::to_string(signo) + ")",
                                                "stop message loop", "stop main window", "stop application",
                                                "stop crash reporting"};
        EXPECT_TRUE(program.WaitLine(order.back(), 30000)) << program.Output();
        EXPECT_EQ(InOrder(program.Lines(), order), order) << program.Output();
        EXPECT_NE(SettingsText(run.world.DataDir() / "config.ini").find("AndroidGuide=0"), std::string::npos)
            << SettingsText(run.world.DataDir() / "config.ini");
    }

    testsupport::NetnsPair pair;
    XServer x;
};

TEST_F(SessionEnd, SigtermWhileRecordingFinishesTheRecordingSavesAndEndsAdb) {
    CablePhoneRun run;
    // A phone whose picture keeps coming for about a minute.
    run.SetPhoneStream("frames=2000\ninterval_ms=30\naudio_packets=6\nname=Galaxy S21\n");
    ProgramProcess program;
    std::string why;
    ASSERT_TRUE(run.StartAndMirror(program, pair, x, why)) << why << "\n" << program.Output();

    // Listed under its own name, as top and pgrep show it.
    const auto ps = testsupport::RunProcess({"ps", "-o", "comm=", "-p", std::to_string(program.Pid())},
                                            std::chrono::seconds(30));
    EXPECT_EQ(ps.output, "tovanel\n");
    // Its children (the fake adb and the phone's server among them) have the
    // environment the program was started with and nothing more; the web
    // engine's helper processes too (as root its sandbox switch goes on the
    // command line, not into the environment).
    const std::map<std::string, std::string> user = EnvironmentOf(program.Pid());
    ASSERT_FALSE(user.empty());
    int children = 0;
    for (pid_t child : DescendantsOf(program.Pid())) {
        const std::map<std::string, std::string> env = EnvironmentOf(child);
        if (env.empty()) continue;  // ended meanwhile
        ++children;
        const bool engineHelper = ExeOf(child).find("QtWebEngineProcess") != std::string::npos;
        for (const auto& [name, value] : env) {
            // Set by the web engine's library in its own process, for the
            // GPU driver (Mesa) of its helpers.
            if (engineHelper && name == "force_s3tc_enable") continue;
            const auto it = user.find(name);
            EXPECT_TRUE(it != user.end() && it->second == value)
                << ExeOf(child) << " (" << child << ") has " << name << "=" << value << " the user did not set";
        }
    }
    EXPECT_GT(children, 0) << "no child of the program to look at";

    // FFmpeg's filter library comes with the first recording, not with the
    // program's start (its thirty libraries cost start-up time).
    const auto filterLibraryLoaded = [&] {
        for (const std::string& file : MappedFileNames(program.Pid()))
            if (file.rfind("libavfilter.so", 0) == 0) return true;
        return false;
    };
    EXPECT_FALSE(filterLibraryLoaded()) << "libavfilter loaded before any recording";

    // A recording runs for a few seconds.
    ASSERT_TRUE(ScrollFrameToolbarTo(run, "btn_screenrecord"));
    ASSERT_TRUE(run.Click("find btn_screenrecord"));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const std::string text = run.driver.Ask("text btn_screenrecord");
        return text.rfind("ok 00:00:", 0) == 0 && text != "ok 00:00:00" && text != "ok 00:00:01";
    })) << run.driver.Ask("text btn_screenrecord") << "\n" << program.Output();
    EXPECT_TRUE(filterLibraryLoaded()) << "a recording runs without the filter library";
    const std::vector<pid_t> running = DescendantsOf(program.Pid());

    ASSERT_NO_FATAL_FAILURE(ExpectOrderlyEnd(program, run, SIGTERM));

    // The recording was finished, not cut: it opens and decodes to its end.
    const std::vector<fs::path> movies = FilesWithExtension(run.OutDir(), ".mp4");
    ASSERT_EQ(movies.size(), 1u) << program.Output();
    const auto decode = testsupport::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", movies.front().string(), "-f", "null", "-"}, std::chrono::seconds(60));
    EXPECT_EQ(decode.exitCode, 0) << decode.output;
    EXPECT_EQ(decode.output, "") << "decoding reported errors";
    const auto probe = testsupport::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                                movies.front().string()},
                                               std::chrono::seconds(60));
    EXPECT_GE(std::atoi(probe.output.c_str()), 20) << probe.output;

    // adb was told to end its server; nothing the program started runs on.
    std::ifstream log(run.PhoneState() / "log");
    const std::string calls((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(calls.find("kill-server"), std::string::npos) << calls;
    std::ifstream servers(run.PhoneState() / "server.pid");
    for (pid_t server = 0; servers >> server;) EXPECT_FALSE(Alive(server)) << "the phone's server " << server;
    for (pid_t child : running) {
        const std::string exe = ExeOf(child);
        EXPECT_TRUE(!Alive(child) || exe.find("QtWebEngineProcess") != std::string::npos) << exe << " still runs";
    }
}

TEST_F(SessionEnd, SigintAndSighupEndTheProgramAsItsCloseDoes) {
    for (int signo : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        CablePhoneRun run;
        ProgramProcess program;
        std::string why;
        ASSERT_TRUE(StartToMainWindow(run, program, pair, x, why)) << why << "\n" << program.Output();
        ASSERT_NO_FATAL_FAILURE(ExpectOrderlyEnd(program, run, signo));
    }
}

TEST_F(SessionEnd, FifoOrDeviceAsConfigAndProfileStartsWithDefaultsAndKeepsThem) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "/dev/zero");
        CablePhoneRun run;
        const fs::path ini = run.world.DataDir() / "config.ini";
        const fs::path profile = run.world.Root() / "config" / "Tovanel" / "profile.json";
        for (const fs::path& file : {ini, profile}) {
            fs::remove(file);
            if (fifo) ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << file;
            else fs::create_symlink("/dev/zero", file);
        }
        ProgramProcess program;
        // The defaults: a first run's install guide shows (and is answered).
        std::string why;
        ASSERT_TRUE(StartToMainWindow(run, program, pair, x, why)) << why << "\n" << program.Output();
        const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
        int code = -2;
        ASSERT_TRUE(CloseMainWindowAndWaitExit(x, main, program, &code)) << program.Output();
        EXPECT_EQ(code, 0) << program.Output();
        for (const fs::path& file : {ini, profile}) {
            if (fifo) EXPECT_TRUE(fs::is_fifo(file)) << file;
            else EXPECT_TRUE(fs::is_symlink(file) && fs::read_symlink(file) == "/dev/zero") << file;
        }
    }
}

}  // namespace

// The update check against the product profile's values: which message box
// shows (the program's real box, answered by keys typed into it), the result,
// and the updater's exact arguments as the real stand-in updater records them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>

#include <json/reader.h>
#include <json/value.h>
#include <signal.h>
#include <unistd.h>

#include "foundation/hooks/CSrvProduct.h"
#include "foundation/text/StringConvert.h"
#include "platform/ProcessSpawn.h"
#include "shell/profile/ProductProfile.h"
#include "shell/update/CAppUpdateCheck.h"
#include "shell/update/VersionNumber.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"
#include "uikit/BasesTestSupport.h"
#include "uikit/bases/SDlgBaseWnd.h"
#include "uikit/soui/CMgrModalStack.h"

namespace {

namespace fs = std::filesystem;
using testsupport::BinDir;
using testsupport::ReadBytes;
using testsupport::WidePath;
using testsupport::WriteBytes;

TEST(VersionNumberTest, DottedNumbersCompareAsNumbers) {
    // Missing parts count as zero ("1.2" equals "1.2.0") and leading zeros are ignored. The
    // twenty-digit pair is larger than a 64-bit integer can hold, so a comparison that converts
    // the parts to such integers would fail on it.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        int order;
    } cases[] = {
        {L"241", L"241", 0},      {L"1000", L"241", 1},     {L"3", L"241", -1},      {L"1.10", L"1.9", 1},
        {L"1.2", L"1.2.0", 0},    {L"1.2.1", L"1.2", 1},    {L"007", L"7", 0},       {L"2.0", L"10.0", -1},
        {L"99999999999999999999", L"99999999999999999998", 1},
    };
    for (const auto& c : cases) {
        const std::optional<int> order = CompareVersionNumbers(c.a, c.b);
        ASSERT_TRUE(order.has_value()) << Unicode2Utf8Str(c.a) << " " << Unicode2Utf8Str(c.b);
        // Only the sign of the result matters, so it is reduced to -1, 0 or 1 before it is
        // compared.
        EXPECT_EQ(*order < 0 ? -1 : (*order > 0 ? 1 : 0), c.order) << Unicode2Utf8Str(c.a) << " " << Unicode2Utf8Str(c.b);
    }
    // Each malformed text is tried on both sides, since one bad operand is enough to leave the
    // result empty.
    for (const wchar_t* bad : {L"", L"abc", L"1..2", L".1", L"1.", L"v2", L"1.2-beta", L" 1", L"1,2"}) {
        EXPECT_FALSE(CompareVersionNumbers(bad, L"1").has_value()) << Unicode2Utf8Str(bad);
        EXPECT_FALSE(CompareVersionNumbers(L"1", bad).has_value()) << Unicode2Utf8Str(bad);
    }
}

using tk::ScriptedBoxes;
using tk::ShownBox;

// The detached updaters a test started; killed when the test ends (they wait
// for this test process otherwise).
class UpdaterReaper {
public:
    ~UpdaterReaper() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
    }
    // Filled by WaitForRecords. An updater that a test reaps itself has to be taken off this list,
    // or the destructor would signal a pid that may have passed to another process.
    std::vector<pid_t> pids;
};

class AppUpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile is one object for the whole process, so it is cleared both before and after
        // a test to keep values from leaking into the next.
        ProductProfile::Instance().Reset();
        // The caller's window, owner of the error boxes (the prompts go over the top of the modal stack).
        parent = owner.Create(nullptr, 0, 0, 40, 40, 0, 0);
        ASSERT_TRUE(parent);
        ::ShowWindow(parent, SW_SHOW);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at its ASSERT, and then parent is still null.
        if (::IsWindow(parent)) ::DestroyWindow(parent);
        ProductProfile::Instance().Reset();
    }

    // The values are pasted into the JSON as they are, so they must not contain quotes or
    // backslashes. A failed ASSERT in here returns from this helper only; the test is marked
    // failed but its body goes on.
    void Profile(const std::string& latest, const std::string& local, const std::string& force) {
        const fs::path file = home.path() / "profile.json";
        WriteBytes(file, "{\"latest_version\":\"" + latest + "\",\"local_version\":\"" + local +
                             "\",\"channel_code\":\"tovanel_渠道\",\"server_settings\":{\"ForceUpdate\":\"" + force +
                             "\"}}");
        ASSERT_TRUE(ProductProfile::Instance().LoadFile(WidePath(file)));
    }

    fs::path UpdaterLog() const { return home.path() / ".local" / "share" / "Tovanel" / "updater.log"; }

    // The records of the updater log once it holds `count` of them.
    std::vector<Json::Value> WaitForRecords(size_t count) {
        std::vector<Json::Value> records;
        // When the time runs out, the records read so far are returned, so callers have to check
        // the size before they index.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling(std::chrono::seconds(30));
        while (std::chrono::steady_clock::now() < deadline) {
            // The whole log is read again in each round; without the clear, earlier records would
            // be counted twice.
            records.clear();
            std::istringstream lines(ReadBytes(UpdaterLog()));
            std::string line;
            while (std::getline(lines, line)) {
                Json::Value v;
                std::istringstream in(line);
                // A line that the updater has only half written does not parse, and is picked up
                // in a later round.
                if (Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr)) records.push_back(v);
            }
            if (records.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The pids are noted before the return, also after a timeout, so that started updaters are
        // killed even if the test then fails. The search keeps a pid from being listed twice when
        // a test calls this again.
        for (const Json::Value& r : records) {
            if (r["event"] != "started") continue;
            const pid_t pid = static_cast<pid_t>(r["pid"].asInt64());
            if (std::find(reaper.pids.begin(), reaper.pids.end(), pid) == reaper.pids.end()) reaper.pids.push_back(pid);
        }
        return records;
    }

    static std::vector<std::string> Arguments(const Json::Value& record) {
        std::vector<std::string> out;
        for (const Json::Value& a : record["arguments"]) out.push_back(a.asString());
        return out;
    }

    static std::string SelfPath() {
        char buf[4096];
        // readlink writes no terminating zero, so the string is built from the returned length. A
        // failure gives an empty string.
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    tk::BasesResources res;  // the program's own message-box layout
    testsupport::TempHome home;
    // Declared after home so that it is destroyed first: the updaters are killed before the
    // temporary home they log into goes away.
    UpdaterReaper reaper;
    SOUI::SDlgBaseWnd owner{L"LAYOUT:owner"};
    HWND parent = nullptr;
};

// Every decision, with an updater that is not there: a started updater would
// show as the start error.
TEST_F(AppUpdateCheckTest, DecidesWhichBoxShowsAndWhetherTheUpdaterStarts) {
    const std::wstring upToDate = L"当前已是最新版！";
    const std::wstring prompt = L"检测到新版本，是否关闭软件并更新？";
    const std::wstring startError = L"Error:无法启动更新器,2";
    // A version that does not parse counts as nothing newer. With ForceUpdate "1" the prompt has
    // no NO button and closing it goes on to the start; with "0" or "abc" the prompt can still be
    // declined.
    const struct {
        const char* name;
        const char* latest;
        const char* local;
        const char* force;
        bool manual;
        // The scripted answers: 1 presses OK, 2 presses NO and 8 closes the box.
        std::deque<int> answers;
        std::vector<std::pair<std::wstring, const wchar_t*>> boxes;  // line, NO text
    } cases[] = {
        {"same, manual", "241", "241", "", true, {1}, {{upToDate, L""}}},
        {"same, silent", "241", "241", "", false, {}, {}},
        {"older, manual", "3", "241", "", true, {1}, {{upToDate, L""}}},
        {"older, silent", "3", "241", "1", false, {}, {}},
        {"unparsable latest, manual", "v2", "241", "", true, {1}, {{upToDate, L""}}},
        {"unparsable local, silent", "300", "", "", false, {}, {}},
        {"newer, declined", "1000", "241", "", false, {2}, {{prompt, L"取消"}}},
        {"newer, closed", "1.10", "1.9", "", true, {8}, {{prompt, L"取消"}}},
        {"newer, accepted", "1000", "241", "", false, {1}, {{prompt, L"取消"}, {startError, L""}}},
        {"forced, closed", "1000", "241", "1", false, {8}, {{prompt, L""}, {startError, L""}}},
        {"forced 0", "1000", "241", "0", false, {8}, {{prompt, L"取消"}}},
        {"forced abc", "1000", "241", "abc", false, {8}, {{prompt, L"取消"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductProfile::Instance().Reset();
        Profile(c.latest, c.local, c.force);
        ScriptedBoxes boxes(parent, c.answers);
        CAppUpdateCheck check;
        // No file is written at this path, so a start fails with 2, the Windows code for a file
        // that is not found.
        check.SetUpdaterPath(WidePath(home.path() / "ZaRa"));
        // False in every row: where the user agrees, the start fails, and CheckUpdate returns true
        // only once an updater has been started.
        EXPECT_FALSE(check.CheckUpdate(parent, L"https://api.example/", c.manual));
        ASSERT_EQ(boxes.shown.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            const ShownBox& box = boxes.shown[i];
            EXPECT_EQ(box.title, L"提示") << i;
            EXPECT_EQ(box.lines, std::vector<std::wstring>{c.boxes[i].first}) << i;
            // This bool hides the outer string of the same name, already within its own
            // initializer, which is why the text is spelled out again.
            const bool prompt = c.boxes[i].first == L"检测到新版本，是否关闭软件并更新？";
            EXPECT_EQ(box.okText, prompt ? L"更新" : L"确认") << i;
            EXPECT_EQ(box.noText, c.boxes[i].second) << i;
            // The start error goes over the caller's window, the others over the top of the modal stack.
            EXPECT_EQ(box.ownerDisabled, c.boxes[i].first == startError) << i;
        }
        // A modal box disables its owner while it is open; the window has to be usable again
        // afterwards.
        EXPECT_TRUE(::IsWindowEnabled(parent));
    }
    // The log is written by a running updater, so its absence shows that none of the rows started
    // one.
    EXPECT_FALSE(fs::exists(UpdaterLog()));
}

TEST_F(AppUpdateCheckTest, AnUnstartableUpdaterIsReportedWithItsCode) {
    Profile("1000", "241", "1");
    WriteBytes(home.path() / "ZaRa", "#!/bin/sh\n");  // there, but not executable
    // With no answers scripted the boxes are closed, and closing a forced prompt goes on to the
    // start.
    ScriptedBoxes boxes(parent);
    CAppUpdateCheck check;
    check.SetUpdaterPath(WidePath(home.path() / "ZaRa"));
    EXPECT_FALSE(check.CheckUpdate(parent, L"https://api.example/", false));
    ASSERT_EQ(boxes.shown.size(), 2u);
    // 5 is the Windows code for access denied, as against 2 for a missing file.
    EXPECT_EQ(boxes.shown[1].lines, std::vector<std::wstring>{L"Error:无法启动更新器,5"});
    EXPECT_EQ(boxes.shown[1].okText, L"确认");
    EXPECT_EQ(boxes.shown[1].noText, L"");
    EXPECT_TRUE(boxes.shown[1].ownerDisabled);
}

TEST_F(AppUpdateCheckTest, AcceptedUpdateStartsTheUpdaterWithTheExactArguments) {
    Profile("2.0.1", "2.0", "");
    ScriptedBoxes boxes(parent, {1});
    CAppUpdateCheck check;  // the real updater beside the program
    ASSERT_TRUE(check.CheckUpdate(parent, L"https://api.example/", false));
    ASSERT_EQ(boxes.shown.size(), 1u);

    const std::vector<Json::Value> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["event"], "started");
    const std::string configPath = (home.path() / ".local" / "share" / "Tovanel" / "config.ini").string();
    const std::vector<std::string> expected{
        "/appfile=" + SelfPath(),
        "/inipath=" + configPath,  // differs from the default path named after this program
        "/oversea=0",
        "/ppid=" + std::to_string(getpid()),
        "/urlbasemain=https://api.example/",
        "/verinfo=tovanel_渠道",
    };
    // Comparing whole vectors checks the order too: the entries come sorted by key, from /appfile
    // to /verinfo.
    EXPECT_EQ(Arguments(records[0]), expected);
    // The default path takes its folder from the name of the running executable. This test program
    // is not called "Tovanel", so the two paths differ and /inipath is passed.
    EXPECT_EQ(Unicode2Utf8Str(CAppUpdateCheck::DefaultIniPath()),
              (home.path() / ".local" / "share" / fs::path(SelfPath()).filename() / "config.ini").string());
}

// The configuration at its default path: no /inipath entry.
TEST_F(AppUpdateCheckTest, TheIniPathEntryIsLeftOutWhenTheConfigurationIsAtItsDefaultPath) {
    struct DefaultPathProduct : CSrvProduct {
        std::wstring GetConfigPath() override { return CAppUpdateCheck::DefaultIniPath(); }
    } product;
    CSrvProduct* saved = g_pSrvProduct;
    g_pSrvProduct = &product;
    Profile("1000", "241", "1");
    ScriptedBoxes boxes(parent);  // closes the forced prompt: the update goes on
    CAppUpdateCheck check;
    const bool started = check.CheckUpdate(parent, L"https://api.example/", true);
    // Restored before the ASSERT: a failed ASSERT returns at once and would leave the global
    // pointing at a local object that is gone.
    g_pSrvProduct = saved;
    ASSERT_TRUE(started);

    const std::vector<Json::Value> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> expected{
        "/appfile=" + SelfPath(),
        "/oversea=0",
        "/ppid=" + std::to_string(getpid()),
        "/urlbasemain=https://api.example/",
        "/verinfo=tovanel_渠道",
    };
    EXPECT_EQ(Arguments(records[0]), expected);
}

// The stand-in updater waits for the program it was told about before it
// says anything.
TEST_F(AppUpdateCheckTest, TheUpdaterWaitsForTheProgramNamedByPpid) {
    // A child plays the program here, so the test can end it and watch the updater react. The
    // tests above pass their own pid, whose end they could not observe.
    platform::SpawnedProcess program;
    ASSERT_EQ(program.Spawn({(BinDir() / "testchild").string(), "sleep", "120000"}, {}), 0);
    platform::SpawnedProcess updater;
    ASSERT_EQ(updater.Spawn({(BinDir() / "ZaRa").string(), "/appfile=/opt/tovanel/tovanel", "/oversea=0",
                             "/ppid=" + std::to_string(program.Pid()), "/urlbasemain=https://api.example/",
                             "/verinfo=x y"},
                            {}),
              0);
    // The "started" record is written before the wait begins, so it can be read while the program
    // still runs.
    std::vector<Json::Value> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Arguments(records[0]).back(), "/verinfo=x y");
    // The program still runs: the updater is still waiting.
    EXPECT_FALSE(updater.WaitExit(0, nullptr));
    EXPECT_EQ(WaitForRecords(1).size(), 1u);

    ASSERT_TRUE(program.Kill());
    // The wait also reaps the child. Until then a killed process keeps its pid, and a waiter that
    // looks the pid up would still find it.
    ASSERT_TRUE(program.WaitExit(testsupport::CeilingMs(), nullptr));
    records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["event"], "waited");
    EXPECT_EQ(records[1]["ppid"].asInt64(), program.Pid());
    reaper.pids.clear();  // our own child: reaped here, so its number is not ours to signal later
    updater.Kill();       // it now shows its window until someone closes it
    updater.WaitExit(testsupport::CeilingMs(), nullptr);
}

}  // namespace

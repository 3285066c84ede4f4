/*
 * Tests the Windows-style service calls, which act on systemd units, against a fake systemctl. A
 * test describes units with SetUnit, may add a failure with SetError or a later state with
 * SetAfter, then makes the call and checks its code and the commands sent. Calls lists what was
 * asked of systemctl, while Changes lists only the starts and stops. Waits run on VirtualClock, so
 * time-outs of minutes pass at once. The last test needs no fake, as it feeds text straight to the
 * parsers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/ServiceControl.h"
#include "platform/Systemctl.h"
#include "support/FakeSystemctl.h"

using testsupport::FakeSystemctl;

namespace {

const wchar_t* const kApple = L"Apple Mobile Device Service";
const wchar_t* const kBonjour = L"Bonjour Service";

// Builds the property text of one unit, with start and stop time-outs of 90 s. Lines passed in
// extra must end with a newline, because tests append a "---" line or a further state directly
// after the text.
std::string Unit(const std::string& active, const std::string& sub = "running", const std::string& extra = "") {
    return "Id=usbmuxd.service\nLoadState=loaded\nActiveState=" + active + "\nSubState=" + sub +
           "\nFreezerState=running\nTimeoutStartUSec=1min 30s\nTimeoutStopUSec=1min 30s\nCanStop=yes\n" + extra;
}

// A clock that only moves when the code under test sleeps.
struct VirtualClock {
    // The start value is arbitrary but not zero, so elapsed time is now - 1000 in the checks
    // below.
    DWORD now = 1000;
    std::vector<DWORD> sleeps;
    // Both functions hold a pointer to this clock, so the clock has to outlive the policy and must
    // not be moved or copied in between.
    ServiceWaitPolicy Policy() {
        ServiceWaitPolicy p;
        p.tickCount = [this] { return now; };
        p.sleep = [this](DWORD ms) {
            // Each sleep is recorded and then added to the time, so the code under test sees
            // exactly the delay it asked for when it next reads the tick count.
            sleeps.push_back(ms);
            now += ms;
        };
        return p;
    }
};

}  // namespace

TEST(ServiceControl, NameTableAndUnknownNames) {
    FakeSystemctl fake;
    EXPECT_EQ(ServiceUnitForName(kApple), "usbmuxd.service");
    EXPECT_EQ(ServiceUnitForName(kBonjour), "avahi-daemon.service");
    // The older Apple name and anything else have no unit here.
    for (const wchar_t* name : {L"Apple Mobile Device", L"bonjour service", L"", L"usbmuxd.service"}) {
        ServiceInfo info;
        // A value that is no real state, so the 0 expected below shows that the query resets the
        // structure even when it fails.
        info.CurrentState = 9;
        EXPECT_EQ(QueryServiceInfo(name, info), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
        EXPECT_EQ(info.CurrentState, 0u);
        EXPECT_EQ(info.StateText, L"Service noexist");
        EXPECT_EQ(StopServiceWithDependents(name), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
        EXPECT_EQ(StartServiceWait(name), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    }
    EXPECT_TRUE(fake.Calls().empty()) << "no unit may be asked about for a name outside the table";
}

TEST(ServiceControl, EveryStateReadsAsItsText) {
    FakeSystemctl fake;
    struct Case {
        const char* active;
        const char* freezer;
        DWORD state;
        const wchar_t* text;
    };
    // FreezerState splits the active state: frozen reads as paused, with thawing and freezing as
    // the pending states around it. A reloading unit counts as running and a failed one as
    // stopped. The texts are compared exactly, trailing space included.
    const Case cases[] = {
        {"inactive", "running", SERVICE_STOPPED, L"Service stop"},
        {"failed", "running", SERVICE_STOPPED, L"Service stop"},
        {"activating", "running", SERVICE_START_PENDING, L"Service start padding"},
        {"deactivating", "running", SERVICE_STOP_PENDING, L"Service stop pandding "},
        {"active", "running", SERVICE_RUNNING, L"Service running"},
        {"reloading", "running", SERVICE_RUNNING, L"Service running"},
        {"active", "thawing", SERVICE_CONTINUE_PENDING, L"Service continue padding"},
        {"active", "freezing", SERVICE_PAUSE_PENDING, L"Service pause padding"},
        {"active", "frozen", SERVICE_PAUSED, L"Service pause"},
    };
    for (const Case& c : cases) {
        fake.SetUnit("usbmuxd.service", std::string("LoadState=loaded\nActiveState=") + c.active +
                                            "\nFreezerState=" + c.freezer + "\n");
        ServiceInfo info;
        EXPECT_EQ(QueryServiceInfo(kApple, info), 0u) << c.active;
        EXPECT_EQ(info.CurrentState, c.state) << c.active << "/" << c.freezer;
        EXPECT_EQ(info.StateText, c.text) << c.active << "/" << c.freezer;
    }
    // The service states run from 1 to 7, so 8 stands for a value outside them and gets the same
    // text as a missing service.
    EXPECT_STREQ(ServiceStateText(8), L"Service noexist");
}

TEST(ServiceControl, QueryReadsTheConfiguration) {
    FakeSystemctl fake;
    fake.SetUnit("avahi-daemon.service",
                 "LoadState=loaded\nActiveState=active\nSubState=running\nUnitFileState=enabled\n"
                 "Description=Avahi mDNS/DNS-SD Stack\n"
                 "ExecStart={ path=/usr/sbin/avahi-daemon ; argv[]=/usr/sbin/avahi-daemon -s ; ignore_errors=no ; "
                 "start_time=[n/a] ; pid=0 ; code=(null) ; status=0/0 }\n"
                 "User=\nRequires=avahi-daemon.socket dbus.socket system.slice\n");
    ServiceInfo info;
    ASSERT_EQ(QueryServiceInfo(kBonjour, info), 0u);
    EXPECT_EQ(info.CurrentState, SERVICE_RUNNING);
    EXPECT_EQ(info.StartType, SERVICE_AUTO_START);
    // The command line comes from the argv[] part of ExecStart with its arguments, not from the
    // path part, and ends before the semicolon.
    EXPECT_EQ(info.BinaryPath, L"/usr/sbin/avahi-daemon -s");
    // An empty User property means that systemd runs the unit as root.
    EXPECT_EQ(info.StartName, L"root");
    EXPECT_EQ(info.Description, L"Avahi mDNS/DNS-SD Stack");
    // Of the three required units only the service's own socket is reported; dbus.socket and
    // system.slice are left out.
    EXPECT_EQ(info.Dependencies, L"avahi-daemon.socket");
    EXPECT_TRUE(info.LoadOrderGroup.empty());

    // No description and no dependencies leave the texts empty; a masked unit
    // exists but cannot be started.
    fake.SetUnit("avahi-daemon.service",
                 "LoadState=masked\nActiveState=inactive\nUnitFileState=masked\nDescription=\nRequires=\n");
    ServiceInfo masked;
    ASSERT_EQ(QueryServiceInfo(kBonjour, masked), 0u);
    EXPECT_EQ(masked.StartType, SERVICE_DISABLED);
    EXPECT_EQ(masked.StateText, L"Service stop");
    EXPECT_TRUE(masked.Description.empty());
    EXPECT_TRUE(masked.Dependencies.empty());
}

TEST(ServiceControl, MissingUnitsAndUnreachableSystemd) {
    FakeSystemctl fake;  // no unit files: systemd reports "not-found"
    ServiceInfo info;
    EXPECT_EQ(QueryServiceInfo(kApple, info), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(info.StateText, L"Service noexist");
    EXPECT_EQ(StartServiceWait(kApple), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

    // Here the show command itself fails, which must give a different code from a missing unit,
    // although the state and text read the same in both cases.
    fake.SetError("usbmuxd.service", "show", 1,
                  "System has not been booted with systemd as init system (PID 1). Can't operate.");
    ServiceInfo down;
    EXPECT_EQ(QueryServiceInfo(kApple, down), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(down.CurrentState, 0u);
    EXPECT_EQ(down.StateText, L"Service noexist");
}

TEST(ServiceControl, StopOfAStoppedServiceSendsNothing) {
    FakeSystemctl fake;
    fake.SetUnit("usbmuxd.service", Unit("inactive", "dead"));
    EXPECT_EQ(StopServiceWithDependents(kApple), 0u);
    // The state has to be read to find this out, so only Changes is empty here and not Calls.
    EXPECT_TRUE(fake.Changes().empty());
}

TEST(ServiceControl, StopStopsRunningDependentsFirst) {
    FakeSystemctl fake;
    fake.SetUnit("usbmuxd.service",
                 Unit("active", "running",
                      "RequiredBy=capture.service idle.service multi-user.target\nBoundBy=helper.service\n"));
    fake.SetUnit("capture.service", Unit("active"));
    fake.SetUnit("idle.service", Unit("inactive", "dead"));
    fake.SetUnit("helper.service", Unit("active"));
    VirtualClock clock;
    // RequiredBy and BoundBy both count as dependents. capture and helper are running and are
    // stopped, idle is already stopped, and the target gets no stop command.
    EXPECT_EQ(StopServiceWithDependents(kApple, clock.Policy()), 0u);
    // Only running services that need it are stopped, before the service itself.
    EXPECT_EQ(fake.Changes(),
              (std::vector<std::string>{"stop capture.service", "stop helper.service", "stop usbmuxd.service"}));
    for (const std::string& call : fake.Calls())
        if (call.rfind("stop", 0) == 0) {
            // Without this option systemctl could ask for a password and hold up the caller until
            // somebody answers.
            EXPECT_NE(call.find("--no-ask-password"), std::string::npos) << call;
        }
}

TEST(ServiceControl, StopWaitsOnStopPendingWithCheckpoints) {
    FakeSystemctl fake;
    VirtualClock clock;
    // Stuck: the step never changes, so the wait gives up after its hint.
    fake.SetUnit("usbmuxd.service", Unit("deactivating", "stop-sigterm"));
    // The time-out is returned without a stop command being sent, since the unit is already
    // stopping.
    EXPECT_EQ(StopServiceWithDependents(kApple, clock.Policy()), SERVICE_WAIT_TIMED_OUT);
    EXPECT_TRUE(fake.Changes().empty());
    ASSERT_FALSE(clock.sleeps.empty());
    for (DWORD s : clock.sleeps) EXPECT_EQ(s, 9000u) << "a tenth of the 90 s stop time-out";

    // Moving on through its steps keeps the wait going; finishing the stop
    // during the wait is success, with nothing more to send.
    const std::string sigterm = Unit("deactivating", "stop-sigterm");
    const std::string sigkill = Unit("deactivating", "stop-sigkill");
    const std::string post = Unit("deactivating", "stop-post");
    // 27 steps of 9 s: far longer than the 90 s hint, but each step lasts less.
    std::string seq = sigterm;
    // Text blocks split by "---" are successive answers of the fake. Repeating a block makes a
    // step last: nine answers at 9000 ms each are 81000 ms, which stays below the 90000 ms hint,
    // and the change of SubState then counts as progress.
    for (int i = 0; i < 9; ++i) seq += "---\n" + sigterm;
    for (int i = 0; i < 9; ++i) seq += "---\n" + sigkill;
    for (int i = 0; i < 9; ++i) seq += "---\n" + post;
    seq += "---\n" + Unit("inactive", "dead");
    fake.SetUnit("usbmuxd.service", seq);
    VirtualClock moving;
    EXPECT_EQ(StopServiceWithDependents(kApple, moving.Policy()), 0u);
    EXPECT_GT(moving.now - 1000, 90000u) << "the whole wait is longer than one hint";
    EXPECT_TRUE(fake.Changes().empty());
}

TEST(ServiceControl, WaitStepsStayBetweenOneAndTenSeconds) {
    FakeSystemctl fake;
    struct Case {
        const char* timeout;
        DWORD step;
    };
    // The step is a tenth of the stop time-out, held between 1000 and 10000 ms. For 5s the tenth
    // is 500 and rises to 1000, 90 s gives 9000, and 5min gives 30000, which is cut to 10000. An
    // infinite time-out also takes the upper limit.
    for (const Case& c : {Case{"5s", 1000}, Case{"1min 30s", 9000}, Case{"5min", 10000}, Case{"infinity", 10000}}) {
        fake.SetUnit("usbmuxd.service", std::string("LoadState=loaded\nActiveState=deactivating\nSubState=stop\n"
                                                    "TimeoutStopUSec=") + c.timeout + "\n---\n" +
                                            Unit("inactive", "dead"));
        VirtualClock clock;
        EXPECT_EQ(StopServiceWithDependents(kApple, clock.Policy()), 0u) << c.timeout;
        // One pending answer followed by a stopped one means exactly one sleep, so the list holds
        // just the step under test.
        EXPECT_EQ(clock.sleeps, std::vector<DWORD>{c.step}) << c.timeout;
    }
}

TEST(ServiceControl, StopFailuresAreReported) {
    FakeSystemctl fake;
    fake.SetUnit("usbmuxd.service", Unit("active"));
    // The code 4 is the exit status and the text is the error output; together they must come back
    // as access denied.
    fake.SetError("usbmuxd.service", "stop", 4, "Failed to stop usbmuxd.service: Access denied");
    EXPECT_EQ(StopServiceWithDependents(kApple), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Accepted, but running again afterwards: not reported as stopped.
    fake.SetUnit("usbmuxd.service", Unit("active"));
    fake.SetAfter("usbmuxd.service", "stop", Unit("active"));
    // Takes away the stop error set above, so that this time the command is accepted and the state
    // after it decides the result.
    std::remove((fake.Dir() + "/units/usbmuxd.service.error-stop").c_str());
    EXPECT_EQ(StopServiceWithDependents(kApple), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
}

TEST(ServiceControl, DependentThatDoesNotStopGivesUpAfterTheCommonLimit) {
    FakeSystemctl fake;
    fake.SetUnit("usbmuxd.service", Unit("active", "running", "RequiredBy=slow.service\n"));
    fake.SetUnit("slow.service", Unit("active"));
    fake.SetAfter("slow.service", "stop", Unit("deactivating", "stop-sigterm"));
    VirtualClock clock;
    // This call takes the unit name directly and not the Windows service name, and it answers with
    // false when a dependent is still not stopped.
    EXPECT_FALSE(StopDependentServices("usbmuxd.service", clock.Policy()));
    // The wait must pass 30000 ms but may overshoot by less than 10000 ms, the longest single
    // step, because the limit can run out in the middle of a sleep.
    EXPECT_GT(clock.now - 1000, 30000u);
    EXPECT_LT(clock.now - 1000, 30000u + 10000u);
}

TEST(ServiceControl, StartRunsOnlyWhatIsStopped) {
    FakeSystemctl fake;
    // A unit that is running, starting or reloading needs no start, so success is returned and no
    // command is sent.
    for (const char* active : {"active", "activating", "reloading"}) {
        fake.SetUnit("avahi-daemon.service", Unit(active));
        EXPECT_EQ(StartServiceWait(kBonjour), 0u) << active;
    }
    EXPECT_TRUE(fake.Changes().empty());

    fake.SetUnit("avahi-daemon.service", Unit("inactive", "dead"));
    EXPECT_EQ(StartServiceWait(kBonjour), 0u);
    // The list must hold this one command, so the calls in the loop above added nothing to it.
    EXPECT_EQ(fake.Changes(), std::vector<std::string>{"start avahi-daemon.service"});
}

TEST(ServiceControl, StartReportsWhatIsTrueAtTheEnd) {
    FakeSystemctl fake;
    struct Case {
        const char* what;
        std::string after;
        DWORD expected;
    };
    // systemctl accepts the start in all three cases, so the result depends on the state seen
    // afterwards. Falling back to failed is an abort, staying in the same starting step ends in a
    // time-out, and two starting answers followed by active are a success.
    const Case cases[] = {
        {"fell back to stopped", Unit("failed", "failed"), static_cast<DWORD>(ERROR_PROCESS_ABORTED)},
        {"still starting", Unit("activating", "start"), SERVICE_WAIT_TIMED_OUT},
        {"started after a wait", Unit("activating", "start-pre") + "---\n" + Unit("activating", "start") +
                                     "---\n" + Unit("active"), 0u},
    };
    for (const Case& c : cases) {
        // Back to stopped for each case; a unit left active or activating by the case before would
        // return 0 without a start.
        fake.SetUnit("avahi-daemon.service", Unit("inactive", "dead"));
        fake.SetAfter("avahi-daemon.service", "start", c.after);
        VirtualClock clock;
        EXPECT_EQ(StartServiceWait(kBonjour, clock.Policy()), c.expected) << c.what;
    }
}

TEST(ServiceControl, StartFailuresMapToServiceErrors) {
    FakeSystemctl fake;
    fake.SetUnit("avahi-daemon.service", Unit("inactive", "dead"));
    // The exit status is 1 in all three failures here, so only the error text can tell a masked
    // unit, a failed job and a missing permission apart.
    fake.SetError("avahi-daemon.service", "start", 1,
                  "Failed to start avahi-daemon.service: Unit avahi-daemon.service is masked.");
    EXPECT_EQ(StartServiceWait(kBonjour), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
    fake.SetError("avahi-daemon.service", "start", 1,
                  "Job for avahi-daemon.service failed because the control process exited with error code.");
    EXPECT_EQ(StartServiceWait(kBonjour), static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    fake.SetError("avahi-daemon.service", "start", 1,
                  "Failed to start avahi-daemon.service: Interactive authentication required.");
    EXPECT_EQ(StartServiceWait(kBonjour), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ServiceControl, TimespansAndShowOutput) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t ms;
    };
    // Parts of a time span add up, so "5s 300ms" is 5300, and fractions work, so "1.5s" is 1500.
    // Only the lower-case word infinity stands for no limit and gives UINT64_MAX. The last entry
    // is large but still fits: 10^14 seconds are 10^17 ms, below the 64-bit limit of about 1.8 *
    // 10^19.
    const Case cases[] = {
        {"1min 30s", true, 90000}, {"200ms", true, 200},   {"5s 300ms", true, 5300}, {"2h", true, 7200000},
        {"1.5s", true, 1500},      {"infinity", true, UINT64_MAX}, {"", false, 0},  {"soon", false, 0},
        {"5 parsecs", false, 0},
        // Not finite or past the integer range: refused, never converted.
        {"inf", false, 0},         {"1e400", false, 0},   {"nan", false, 0},     {"1e30s", false, 0},
        {"-inf", false, 0},        {"INFINITY", false, 0}, {"5s inf", false, 0}, {"5 infinityus", false, 0},
        {"100000000000000s", true, 100000000000000000ull},
    };
    for (const Case& c : cases) {
        uint64_t ms = 0;
        EXPECT_EQ(platform::ParseTimespanMs(c.text, ms), c.ok) << c.text;
        // The output is compared only after a success; what a refused text leaves in ms is not
        // fixed by this test.
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
    // A line is split at its first equals sign, so the ExecStart value keeps the ones inside it. A
    // line without an equals sign or without a name is dropped, but an empty value is kept, which
    // leaves three entries from five lines.
    const auto props = platform::ParseShowProperties("A=1\nExecStart={ argv[]=x a=b ; }\nnoequals\n=v\nEmpty=\n");
    EXPECT_EQ(props.at("A"), "1");
    EXPECT_EQ(props.at("ExecStart"), "{ argv[]=x a=b ; }");
    EXPECT_EQ(props.at("Empty"), "");
    EXPECT_EQ(props.size(), 3u);
}

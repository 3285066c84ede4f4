/*
 * Runs the built kelprep binary as a child process and judges it by its exit code, its output and
 * what it leaves behind: the JSON rule store, the udev rule files and the calls recorded by the
 * fake systemctl and udevadm. The fixture lays out a temporary install folder and names the fakes
 * in environment variables, which have to be set before the child starts. Run starts the program
 * and Exit keeps only its code. Rules reads the store back in this process through
 * CFirewallHelper, so what the child wrote is checked from outside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/firewall/CFirewallHelper.h"
#include "ios/usb/WdiHelper.h"
#include "platform/ProgramOutput.h"
#include "support/FakeSystemctl.h"
#include "support/FakeUdevadm.h"
#include "support/FakeUsbTree.h"
#include "support/TempDir.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kSerial = "00008030001A2B3C0E12802E";

// Kelprep installed in a folder of its own beside a "tovanel", with the state
// folder, udev rules, sysfs, systemctl and udevadm all fakes.
struct KelprepTest : ::testing::Test {
    // Members are built in this order: the paths need root, and the environment guards need the
    // paths and the tree. Destruction runs backwards, so the guards go before the folders they
    // name.
    TempDir root{"kelprep"};
    FakeSystemctl systemctl;
    FakeUdevadm udevadm;
    FakeUsbTree tree;
    std::string install = (root.path() / "install").string();
    std::string program = install + "/tovanel";
    std::string state = (root.path() / "state").string();
    std::string rules = (root.path() / "rules").string();
    ScopedEnv stateEnv{"TOVANEL_STATE_DIR", state};
    ScopedEnv rulesEnv{"TOVANEL_UDEV_RULES_DIR", rules};
    ScopedEnv sysfsEnv{"TOVANEL_USB_SYSFS", tree.Root()};
    // The fixture creates no socket at this path, so a usbmuxd running on the test machine is not
    // reached through this address.
    ScopedEnv muxEnv{"USBMUXD_SOCKET_ADDRESS", "UNIX:" + root.str() + "/no-usbmuxd"};

    KelprepTest() {
        fs::create_directories(install);
        fs::create_directories(rules);
        // A copy is run instead of the build's own binary, because the program that createrule
        // accepts in these tests is the "tovanel" in kelprep's own folder, and that neighbour has
        // to be a file the test controls.
        fs::copy_file(BinDir() / "kelprep", install + "/kelprep");
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms(0755));
    }

    platform::ProgramOutput Run(std::vector<std::string> args) {
        args.insert(args.begin(), install + "/kelprep");
        return platform::RunProgram(args);
    }
    int Exit(const std::vector<std::string>& args) { return Run(args).exitCode; }

    std::vector<FirewallRuleData> Rules(const std::wstring& name) {
        // A new helper for each call, so the rules come from the store file and not from what an
        // earlier helper held in memory.
        CFirewallHelper fw(nullptr, state + "/firewall-rules.json");
        std::vector<FirewallRulePtr> found;
        fw.FindRulesByName(found, name);
        std::vector<FirewallRuleData> data;
        for (const FirewallRulePtr& r : found) data.push_back(r->Data());
        return data;
    }
};

}  // namespace

TEST_F(KelprepTest, TypeIsRequiredAndMustBeKnown) {
    EXPECT_EQ(Exit({}), 1);
    EXPECT_EQ(Exit({"--type"}), 1);
    EXPECT_EQ(Exit({"--type", "INSTALL_LIBUSBWIN32", "--serial", kSerial}), 1) << "letter case matters";
    EXPECT_EQ(Exit({"--type", "bogus"}), 1);
    // The refusal comes before an outside tool is run, for a missing type as well as an unknown
    // one.
    EXPECT_TRUE(systemctl.Calls().empty());
    EXPECT_TRUE(udevadm.Calls().empty());
}

TEST_F(KelprepTest, CreateRuleAddsInboundTcpAndUdpOnce) {
    const auto out = Run({"--type", "createrule", "--path", program, "--name", "Tovanel投屏"});
    EXPECT_EQ(out.exitCode, 0) << out.err;
    std::vector<FirewallRuleData> rules = Rules(L"Tovanel投屏");
    ASSERT_EQ(rules.size(), 2u);
    // The fixed indexes rely on rules coming back in the order they were added, TCP before UDP.
    EXPECT_EQ(rules[0].Protocol, NET_FW_IP_PROTOCOL_TCP);
    EXPECT_EQ(rules[1].Protocol, NET_FW_IP_PROTOCOL_UDP);
    for (const FirewallRuleData& r : rules) {
        EXPECT_EQ(r.Direction, NET_FW_RULE_DIR_IN);
        EXPECT_TRUE(r.Enabled);
        EXPECT_EQ(r.ApplicationName, fs::path(program).wstring());
    }
    // Again: both are there, nothing is added, and both are printed.
    const auto again = Run({"--type=createrule", "--path=" + program, "--name=Tovanel投屏"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(Rules(L"Tovanel投屏").size(), 2u);
    EXPECT_NE(again.out.find("Name:             Tovanel投屏\n"), std::string::npos) << again.out;

    // "--name" followed by "--path" is a flag: the default name.
    EXPECT_EQ(Exit({"--type", "createrule", "--name", "--path", program}), 0);
    EXPECT_EQ(Rules(L"Tovanel").size(), 2u);
}

TEST_F(KelprepTest, CreateRuleCountsOnlyInboundAllowRules) {
    {
        // The inner scope ends this helper before kelprep works on the same store file.
        CFirewallHelper fw(nullptr, state + "/firewall-rules.json");
        ASSERT_EQ(fw.AddAppRule(L"Tovanel", fs::path(program).wstring(), NET_FW_IP_PROTOCOL_TCP), S_OK);
        ASSERT_EQ(fw.AddAppRule(L"Tovanel", fs::path(program).wstring(), NET_FW_IP_PROTOCOL_UDP), S_OK);
        std::vector<FirewallRulePtr> rules;
        fw.FindRulesByName(rules, L"Tovanel");
        ASSERT_EQ(rules[0]->SetDirection(NET_FW_RULE_DIR_OUT), S_OK);  // only an outbound TCP rule
        ASSERT_EQ(rules[1]->SetEnabled(false), S_OK);                  // a disabled inbound UDP rule...
        ASSERT_EQ(rules[1]->SetProfiles(NET_FW_PROFILE2_DOMAIN), S_OK);
    }
    EXPECT_EQ(Exit({"--type", "createrule", "--path", program}), 0);
    std::vector<FirewallRuleData> rules = Rules(L"Tovanel");
    // Two seeded rules and one new one: the outbound TCP rule does not count as present, while the
    // disabled UDP rule is put right in place and not added again.
    ASSERT_EQ(rules.size(), 3u) << "an inbound TCP rule is added beside the outbound one";
    EXPECT_EQ(rules[0].Direction, NET_FW_RULE_DIR_OUT);
    EXPECT_TRUE(rules[1].Enabled) << "...is enabled on the private and public profiles";
    // 6 is private (2) plus public (4). The domain profile (1) set above is replaced; had it been
    // kept, the value would be 7.
    EXPECT_EQ(rules[1].Profiles, 6);
    EXPECT_EQ(rules[2].Protocol, NET_FW_IP_PROTOCOL_TCP);
    EXPECT_EQ(rules[2].Direction, NET_FW_RULE_DIR_IN);
}

TEST_F(KelprepTest, CreateRuleRefusesOtherProgramsAndReportsStoreFailures) {
    const std::string other = (root.path() / "other").string();
    std::ofstream(other) << "x";
    // In turn: a file outside the install folder, a system program, an empty path, and a name in
    // the install folder that is not the program.
    for (const std::string& path : {other, std::string("/bin/sh"), std::string(""), install + "/../install/x"})
        EXPECT_EQ(Exit({"--type", "createrule", "--path", path}), 1) << path;
    EXPECT_EQ(Exit({"--type", "createrule"}), 1);
    // A refused path does not even create the store file.
    EXPECT_FALSE(fs::exists(state + "/firewall-rules.json"));
    // The same program by another spelling is accepted.
    EXPECT_EQ(Exit({"--type", "createrule", "--path", install + "/../install/tovanel"}), 0);

    // A store that cannot be written is a failure, not a success.
    ASSERT_EQ(Exit({"--type", "removerule"}), 0);
    ASSERT_EQ(::chmod((state + "/firewall-rules.json").c_str(), 0444), 0);
    EXPECT_EQ(Exit({"--type", "createrule", "--path", program}), 1);
}

TEST_F(KelprepTest, RemoveRuleRemovesEveryRuleOfTheName) {
    ASSERT_EQ(Exit({"--type", "createrule", "--path", program}), 0);
    ASSERT_EQ(Exit({"--type", "createrule", "--path", program, "--name", "Keep"}), 0);
    ASSERT_EQ(::chmod((state + "/firewall-rules.json").c_str(), 0444), 0);
    EXPECT_EQ(Exit({"--type", "removerule"}), 1) << "a failed removal ends, and says so";
    // Writable again, so the same command can now succeed and the failure above is down to the
    // store alone.
    ASSERT_EQ(::chmod((state + "/firewall-rules.json").c_str(), 0644), 0);
    EXPECT_EQ(Exit({"--type", "removerule"}), 0);
    EXPECT_TRUE(Rules(L"Tovanel").empty());
    EXPECT_EQ(Rules(L"Keep").size(), 2u);
}

TEST_F(KelprepTest, ServiceCommands) {
    systemctl.SetUnit("usbmuxd.service", "LoadState=loaded\nActiveState=active\nSubState=running\n");
    systemctl.SetUnit("avahi-daemon.service", "LoadState=loaded\nActiveState=inactive\nSubState=dead\n");
    // The Windows service names are mapped to systemd units: this one to usbmuxd.service, "Bonjour
    // Service" to avahi-daemon.service. Type "1" starts a service.
    EXPECT_EQ(Exit({"--type", "stopserver", "--name", "Apple Mobile Device Service"}), 0);
    EXPECT_EQ(Exit({"--type", "1", "--name", "Bonjour Service"}), 0);
    EXPECT_EQ(systemctl.Changes(),
              (std::vector<std::string>{"stop usbmuxd.service", "start avahi-daemon.service"}));

    // Names outside the known services never reach systemctl; the exit
    // status is ERROR_SERVICE_DOES_NOT_EXIST's low byte.
    const size_t calls = systemctl.Calls().size();
    // An exit status keeps eight bits: 1060 is 0x424, so the caller sees 0x24, which is 36.
    EXPECT_EQ(Exit({"--type", "stopserver", "--name", "ssh.service"}), 1060 & 0xFF);
    // "--no-block" begins with dashes, so it is parsed as an option of its own and "--name" is
    // left without a value, the same situation as in the next line.
    EXPECT_EQ(Exit({"--type", "stopserver", "--name", "--no-block"}), 1060 & 0xFF);
    EXPECT_EQ(Exit({"--type", "1"}), 1060 & 0xFF);
    EXPECT_EQ(systemctl.Calls().size(), calls);
}

TEST_F(KelprepTest, BonjourInstallerEnablesAvahiOrNamesThePackage) {
    // The fake has been given no units yet, so avahi-daemon counts as not installed.
    const auto missing = Run({"--type", "0", "--name", "Bonjour Service"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("avahi-daemon"), std::string::npos) << missing.err;

    systemctl.SetUnit("avahi-daemon.service", "LoadState=loaded\nActiveState=inactive\nSubState=dead\n");
    EXPECT_EQ(Exit({"--type", "0", "--name", "Bonjour Service"}), 0);
    // The order is part of the check: the unit is enabled first and then started.
    EXPECT_EQ(systemctl.Changes(),
              (std::vector<std::string>{"enable avahi-daemon.service", "start avahi-daemon.service"}));
}

TEST_F(KelprepTest, DriverInstallAndRemoval) {
    tree.AddDevice("1-2", 0x05ac, 0x12a8, 0x00, kSerial);
    tree.AddInterface("1-2", 1, 0xff, "usbfs");
    // A second phone, so that the removal below has two rules to take away.
    tree.AddDevice("1-3", 0x05ac, 0x12a8, 0x00, "00008101000A1B2C3D4E5F60");
    const std::string rule = rules + "/" + WdiHelper::RuleFileName("iphone_zv.inf", kSerial);

    // Values that are not plain serials are refused before anything is done.
    for (const std::string& bad : {std::string("ABC DEF"), std::string("X\",RUN+=\"/bin/sh"), std::string("")})
        EXPECT_EQ(Exit({"--type", "install_libusbwin32", "--serial", bad}), 1) << bad;
    EXPECT_EQ(Exit({"--type", "install_libusbwin32"}), 1);
    EXPECT_EQ(Exit({"--type", "install_libusbwin32", "--serial", "0000FFFF"}), 1) << "no such phone";
    EXPECT_TRUE(fs::is_empty(rules));

    // The serial in lower case still finds the phone, and the rule file is the one named for
    // kSerial.
    EXPECT_EQ(Exit({"--type", "install_libusbwin32", "--serial", "00008030001a2b3c0e12802e"}), 0);
    EXPECT_TRUE(fs::exists(rule));
    EXPECT_EQ(Exit({"--type", "install_libusbwin32", "--serial", kSerial}), 1) << "already installed";
    EXPECT_EQ(Exit({"--type", "install_libusbwin32", "--serial", "00008101000A1B2C3D4E5F60"}), 0);

    // Removal takes every rule of ours, and only ours.
    std::ofstream(rules + "/99-other.rules") << "# not ours\n";
    const size_t before = udevadm.Calls().size();
    // The exit code is 1 here although the rule is removed, so the outcome is read from the files
    // and the udevadm calls.
    EXPECT_EQ(Exit({"--type", "uninstall_libusbwin32"}), 1);
    EXPECT_FALSE(fs::exists(rule));
    EXPECT_TRUE(fs::exists(rules + "/99-other.rules"));
    std::vector<std::string> calls = udevadm.Calls();
    // The whole removal adds two udevadm calls, with the trigger last, after the rule files have
    // changed.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls.back(), "trigger --action=change --subsystem-match=usb --attr-match=idVendor=05ac");
    EXPECT_EQ(Exit({"--type", "uninstall_libusbwin32"}), 1);
    EXPECT_EQ(udevadm.Calls().size(), before + 2) << "nothing left to remove, nothing to apply";
}

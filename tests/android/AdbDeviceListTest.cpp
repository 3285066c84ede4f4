// The adb command layer and the device list against the simulated phone's
// adb (a real child process per command): listings, names, reconnects, the
// switch to wireless adb, and adb that fails, hangs or writes a lot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "android/adb/AdbCommand.h"
#include "android/adb/AdbDeviceList.h"
#include "support/FakeAdbFolder.h"
#include "support/TempDir.h"
#include "support/Waits.h"

using Android::AdbDevice;
using Android::AdbDeviceList;
using testsupport::FakeAdbFolder;
using testsupport::LiveChildren;

namespace {

using Strings = std::vector<std::string>;

// Converts character by character, which is right only for ASCII.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Leaves the name out, since names come from separate property reads and are checked through Name.
// The defaulted comparison lets whole lists be compared, order included.
struct Listed {
    std::string serial;
    int kind;
    bool ready;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> Summary(const std::vector<AdbDevice>& devices) {
    std::vector<Listed> out;
    for (const AdbDevice& d : devices) out.push_back({Narrow(d.serial), d.kind, d.ready});
    return out;
}

// Returns a marker of its own for a serial that is not listed, so that a missing device cannot be
// taken for a listed one whose name is "unkown".
std::string Name(AdbDeviceList& list, const std::string& serial) {
    for (const AdbDevice& d : list.GetDevices())
        if (Narrow(d.serial) == serial) return Narrow(d.name);
    return "<missing>";
}

}  // namespace

TEST(AdbListing, KeepsReadyAndUnauthorizedDevicesWithWordOrAddressSerials) {
    const std::vector<Listed> expected = {{"R58M123ABC", AdbDevice::kUsb, true},
                                          {"192.168.1.7:5555", AdbDevice::kWireless, true},
                                          {"0123456789", AdbDevice::kUsb, false}};
    // Three of the six lines must go: XYZ is offline, ABC has no permissions, and emulator-5554 is
    // ready but its serial is neither a plain word nor an address.
    const std::string body =
        "R58M123ABC\tdevice\n192.168.1.7:5555\tdevice\n0123456789\tunauthorized\nXYZ\toffline\n"
        "emulator-5554\tdevice\nABC\tno permissions\n";
    // The first case also puts a ready device behind the empty line; it must not appear, because
    // the empty line ends the listing. In the last case the lines before the heading must not be
    // taken for devices.
    struct Case {
        const char* what;
        std::string output;
    } cases[] = {
        {"line feeds", "List of devices attached\n" + body + "\nAFTER\tdevice\n"},
        {"carriage returns", "List of devices attached\r\nR58M123ABC\tdevice\r\n192.168.1.7:5555\tdevice\r\n"
                             "0123456789\tunauthorized\r\nXYZ\toffline\r\n\r\n"},
        {"daemon start lines first", "* daemon not running; starting now at tcp:5037\n* daemon started "
                                     "successfully\nList of devices attached\n" + body + "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Summary(AdbDeviceList::ParseListing(c.output)), expected) << c.what;
    EXPECT_TRUE(AdbDeviceList::ParseListing("List of devices attached\n\n").empty());
    EXPECT_TRUE(AdbDeviceList::ParseListing("300.1.1.1:5555\toffline\n").empty());
}

TEST(AdbOutput, LinesEndAtLineFeedOrCarriageReturnAndStopAtTheFirstEmptyOne) {
    EXPECT_EQ(AdbOutputLines("Xiaomi\n"), Strings{"Xiaomi"});
    EXPECT_EQ(AdbOutputLines("Xiaomi\r\n"), Strings{"Xiaomi"});
    EXPECT_EQ(AdbOutputLines("Xiaomi\r\r\n"), Strings{"Xiaomi"});
    // The empty line ends the reading, so "c" is lost although text follows it.
    EXPECT_EQ(AdbOutputLines("a\nb\n\nc\n"), (Strings{"a", "b"}));
    EXPECT_EQ(AdbOutputLines("last without end"), Strings{"last without end"});
    EXPECT_TRUE(AdbOutputLines("\nXiaomi\n").empty());
}

TEST(AdbPathLookup, PrefersAnAdbBesideTheProgramElseThePathSearch) {
    testsupport::TempDir dir;
    EXPECT_EQ(AdbDefaultPath(dir.path().wstring()), L"adb");
    const auto adb = dir.path() / "adb";
    // A file stream creates the file without execute permission, so the same path is passed over
    // first and taken only after chmod.
    std::ofstream(adb) << "#!/bin/sh\n";
    EXPECT_EQ(AdbDefaultPath(dir.path().wstring()), L"adb") << "not executable";
    chmod(adb.c_str(), 0755);
    EXPECT_EQ(AdbDefaultPath(dir.path().wstring()), adb.wstring());
    // A folder given with a trailing slash must yield the same path, without a doubled slash.
    EXPECT_EQ(AdbDefaultPath(dir.path().wstring() + L"/"), adb.wstring());
}

// The folder is declared before the list, so it is set up first and destroyed last. Tests that
// call AdbConnect or AdbPush directly, without the list, reach the same simulated adb.
class DeviceListFixture : public testing::Test {
protected:
    FakeAdbFolder m_adb;
    AdbDeviceList m_list;
};

TEST_F(DeviceListFixture, RefreshListsDevicesAndReadsNamesWithEitherLineEnd) {
    m_adb.SetDevices("R58M123ABC\tdevice\n192.168.1.7:5555\tdevice\n0123456789\tunauthorized\nXYZ\toffline\n");
    m_adb.SetProp("R58M123ABC", "ro.product.brand", "samsung\n");
    m_adb.SetProp("R58M123ABC", "ro.product.model", "SM-G991B\n");
    m_adb.SetProp("192.168.1.7:5555", "ro.product.brand", "Xiaomi\r\n");
    m_adb.SetProp("192.168.1.7:5555", "ro.product.model", "M2012K11AC\r\n");

    ASSERT_TRUE(m_list.Refresh(false));
    EXPECT_EQ(Summary(m_list.GetDevices()), (std::vector<Listed>{{"R58M123ABC", AdbDevice::kUsb, true},
                                                                 {"192.168.1.7:5555", AdbDevice::kWireless, true},
                                                                 {"0123456789", AdbDevice::kUsb, false}}));
    EXPECT_EQ(Name(m_list, "R58M123ABC"), "samsung SM-G991B");
    // The carriage return must not end up between brand and model. The suffix marks a phone whose
    // serial is an address.
    EXPECT_EQ(Name(m_list, "192.168.1.7:5555"), "Xiaomi M2012K11AC[WIFI]");
    EXPECT_EQ(Name(m_list, "0123456789"), "unkown") << "an unauthorized phone is not asked";
    // Two ready phones, each asked for brand and model, make 2 x 2 = 4 runs.
    EXPECT_EQ(m_adb.CountRuns({"shell", "getprop"}), 4u);
    // One phone is unauthorized, but Refresh was called with false, so no reconnect is tried.
    EXPECT_EQ(m_adb.CountRuns({"reconnect"}), 0u);

    // The same listing is no change: no names are read again.
    EXPECT_FALSE(m_list.Refresh(false));
    EXPECT_EQ(m_adb.CountRuns({"shell", "getprop"}), 4u);

    // The phone accepts the PC: readiness changed, names are read.
    m_adb.SetDevices("R58M123ABC\tdevice\n192.168.1.7:5555\tdevice\n0123456789\tdevice\n");
    m_adb.SetProp("0123456789", "ro.product.brand", "OnePlus\n");
    m_adb.SetProp("0123456789", "ro.product.model", "LE2123\n");
    // XYZ was offline and never listed, so its disappearance is not the change reported here; only
    // the readiness of 0123456789 differs.
    EXPECT_TRUE(m_list.Refresh(false));
    EXPECT_EQ(Name(m_list, "0123456789"), "OnePlus LE2123");
    // Every command is a child process of its own, and none may outlive the refresh that started
    // it.
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(DeviceListFixture, NamesStayUnknownWhenThePropertiesCannotBeRead) {
    // BBB stands first because the injected failures are used up in the order of the runs. With
    // the lines swapped, AAA would lose its name instead.
    m_adb.SetDevices("BBB\tdevice\nAAA\tdevice\n");
    m_adb.FailNext("getprop", 2);                    // BBB's brand and model
    m_adb.SetProp("AAA", "ro.product.brand", "\n");  // no such property
    m_adb.SetProp("AAA", "ro.product.model", "Pixel 7\n");
    ASSERT_TRUE(m_list.Refresh(false));
    // An empty brand is replaced by the placeholder while the model is kept. When both reads fail,
    // the placeholder stands only once.
    EXPECT_EQ(Name(m_list, "AAA"), "unkown Pixel 7");
    EXPECT_EQ(Name(m_list, "BBB"), "unkown");
}

TEST_F(DeviceListFixture, NamesLoseDirectionControlsThePhoneSends) {
    // "samsung" written backwards behind a right-to-left override, and an
    // isolate and a mark in the model: shown as sent, the name would read
    // as something else.
    m_adb.SetDevices("CCC\tdevice\n");
    // A hexadecimal escape swallows every hex digit that follows it. The "g" ends it here; a word
    // starting with a to f would need a split literal.
    m_adb.SetProp("CCC", "ro.product.brand", "\xE2\x80\xAEgnusmas\n");
    m_adb.SetProp("CCC", "ro.product.model", "SM\xE2\x81\xA6-G991B\xE2\x80\x8F\xE2\x81\xA9\n");
    ASSERT_TRUE(m_list.Refresh(false));
    // Only the controls are removed. The letters keep the order in which they were sent, so the
    // brand is not turned round into "samsung".
    EXPECT_EQ(Name(m_list, "CCC"), "gnusmas SM-G991B");
}

TEST_F(DeviceListFixture, ReconnectRunsOncePerRefreshOnlyWhenAskedAndSomethingIsUnauthorized) {
    m_adb.SetDevices("0123456789\tunauthorized\n");
    m_list.Refresh(true);
    m_list.Refresh(true);
    m_list.Refresh(false);
    // The second refresh saw an unchanged listing and still ran the command, while the third was
    // not asked to: 1 + 1 + 0 = 2.
    EXPECT_EQ(m_adb.CountRuns({"reconnect", "offline"}), 2u);
    m_adb.SetDevices("0123456789\tdevice\n");
    m_list.Refresh(true);
    EXPECT_EQ(m_adb.CountRuns({"reconnect", "offline"}), 2u);
    // After Cancel the page is going away: adb is not asked any more.
    m_list.Cancel();
    // Counts the runs of all commands, so that any adb started after Cancel would show, whatever
    // its arguments.
    const size_t runs = m_adb.Runs().size();
    m_adb.SetDevices("0123456789\tunauthorized\n");
    // The phone's state has changed again, yet the result is false, because a cancelled list no
    // longer looks.
    EXPECT_FALSE(m_list.Refresh(true));
    m_list.AutoConnectWifi();
    EXPECT_EQ(m_adb.Runs().size(), runs);
}

TEST_F(DeviceListFixture, FailingOrMissingAdbEmptiesTheList) {
    m_adb.SetDevices("AAA\tdevice\n");
    ASSERT_TRUE(m_list.Refresh(false));
    m_adb.FailNext("devices", 1);
    // The result tells of a change, not of success: going from one phone to none is true, and so
    // is the phone's return once the single injected failure is used up.
    EXPECT_TRUE(m_list.Refresh(false));
    EXPECT_TRUE(m_list.GetDevices().empty());
    EXPECT_TRUE(m_list.Refresh(false));
    EXPECT_EQ(m_list.GetDevices().size(), 1u);
    // An adb that cannot even be started must empty the list just like one that runs and fails.
    AdbSetPath((testsupport::BinDir() / "no-such-adb").wstring());
    EXPECT_TRUE(m_list.Refresh(false));
    EXPECT_TRUE(m_list.GetDevices().empty());
}

TEST_F(DeviceListFixture, AHungAdbIsEndedAtItsTimeLimitAndByCancel) {
    m_adb.SetDevices("AAA\tdevice\n");
    // The list has to hold a phone before the hang, or its emptying by the timeout would not be a
    // visible change.
    ASSERT_TRUE(m_list.Refresh(false));
    m_adb.Hang("devices");
    m_list.SetCommandTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_list.Refresh(false)) << "a listing that never ends counts as a failed one";
    // Well below the hang that a listing without its time limit would be.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::Ceiling(std::chrono::seconds(10)));
    EXPECT_TRUE(m_list.GetDevices().empty());
    EXPECT_TRUE(LiveChildren().empty()) << "the hung adb was ended and reaped";

    // Cancel ends the running command; the list stays as it was.
    m_list.SetCommandTimeout(60000);
    const size_t listings = m_adb.CountRuns({"devices"});
    // Refresh blocks while adb hangs, so it runs on a second thread and leaves this one free to
    // call Cancel.
    auto refresh = std::async(std::launch::async, [&] { return m_list.Refresh(false); });
    // The future's destructor waits for its task. Declared after it, this guard is destroyed
    // first, so a failed assertion cancels the refresh instead of blocking until the command's own
    // time limit.
    testsupport::AtScopeEnd cancelOnFailure{[&] { m_list.Cancel(); }};
    // Cancel must meet a running command, so the test first waits until the log shows one more
    // listing than before.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_adb.CountRuns({"devices"}) > listings; }))
        << "adb hangs in the listing";
    m_list.Cancel();
    // The bounded wait comes before get, which has no limit of its own.
    ASSERT_EQ(refresh.wait_for(testsupport::Ceiling()), std::future_status::ready);
    EXPECT_FALSE(refresh.get());
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(DeviceListFixture, OutputLargerThanThePipeIsReadWhileAdbRuns) {
    std::string lines;
    // A Linux pipe holds 64 KB by default, so adb blocks in its write until somebody reads;
    // waiting for its exit before reading would never finish. The phones are unauthorized because
    // ready ones would cost two more processes each for their names.
    for (int i = 0; i < 5000; ++i) lines += "SERIAL" + std::to_string(i) + "\tunauthorized\n";  // ~115 KB
    m_adb.SetDevices(lines);
    ASSERT_TRUE(m_list.Refresh(false));
    const auto devices = m_list.GetDevices();
    ASSERT_EQ(devices.size(), 5000u);
    // The last serial shows that the end of the output was not cut off.
    EXPECT_EQ(Narrow(devices.back().serial), "SERIAL4999");
}

TEST(DeviceListWireless, SwitchConnectsUsbPhonesNotYetListedOverWifi) {
    struct Case {
        const char* what;
        std::string devices;
        std::string wlan0;      // raw output for R58
        const char* failKey;    // injected failure
        // Whether the command is run, not whether it works: "tcpip fails" expects the run and then
        // no connect.
        bool tcpip;             // "tcpip 5555" expected
        std::string connectTo;  // "connect" expected with this address, or none
    } cases[] = {
        {"switches", "R58\tdevice\n", "192.168.1.7\n", nullptr, true, "192.168.1.7:5555"},
        {"carriage return", "R58\tdevice\n", "192.168.1.7\r\n", nullptr, true, "192.168.1.7:5555"},
        {"already listed", "R58\tdevice\n192.168.1.7:5555\tdevice\n", "192.168.1.7\n", nullptr, false, ""},
        {"prefix of another address", "R58\tdevice\n192.168.1.70:5555\tdevice\n", "192.168.1.7\n", nullptr, true,
         "192.168.1.7:5555"},
        {"no wlan0 address", "R58\tdevice\n", "", nullptr, false, ""},
        {"address command fails", "R58\tdevice\n", "192.168.1.7\n", "wlan0", false, ""},
        {"tcpip fails", "R58\tdevice\n", "192.168.1.7\n", "tcpip", true, ""},
        {"not an address", "R58\tdevice\n", "-s evil\n", nullptr, true, ""},
    };
    for (const Case& c : cases) {
        // A new folder and list for each case let the run counts start from zero.
        FakeAdbFolder adb;
        adb.SetDevices(c.devices);
        adb.Write("wlan0/R58", c.wlan0);
        // Reachable in every case, so a missing connect comes from the list's own decision and not
        // from a phone that cannot be reached.
        adb.Write("reachable/192.168.1.7:5555", "");
        if (c.failKey) adb.FailNext(c.failKey, -1);
        AdbDeviceList list;
        list.Refresh(false);
        list.AutoConnectWifi();
        // Exactly one in every case: phones already on Wi-Fi are not asked, and a failed command
        // is not repeated.
        EXPECT_EQ(adb.CountRuns({"shell", Narrow(kAdbWlan0Command)}), 1u) << c.what;
        EXPECT_EQ(adb.CountRuns({"tcpip", "5555"}), c.tcpip ? 1u : 0u) << c.what;
        if (c.connectTo.empty()) {
            EXPECT_EQ(adb.CountRuns({"connect"}), 0u) << c.what;
        } else {
            EXPECT_EQ(adb.CountRuns({"connect", c.connectTo}), 1u) << c.what;
            list.Refresh(false);
            // No brand or model was set for this serial, so the placeholder is the proof that it
            // is listed; otherwise Name would return "<missing>".
            EXPECT_EQ(Name(list, c.connectTo), "unkown") << c.what << ": listed over Wi-Fi afterwards";
        }
    }
}

TEST_F(DeviceListFixture, ConnectSucceedsOnlyWhenAdbSaysConnected) {
    m_adb.Write("reachable/10.0.0.5:5555", "");
    EXPECT_TRUE(AdbConnect(L"10.0.0.5:5555"));
    EXPECT_TRUE(AdbConnect(L"10.0.0.5:5555")) << "already connected";
    // The exit code is 0 here as well, so success has to be read from what adb prints.
    EXPECT_FALSE(AdbConnect(L"10.0.0.6:5555")) << "refused, exit code 0";
    m_adb.FailNext("connect", 1);
    // This address is reachable, so only the injected failure can make the call return false.
    m_adb.Write("reachable/10.0.0.7:5555", "");
    EXPECT_FALSE(AdbConnect(L"10.0.0.7:5555")) << "exit code 1";
    // Split at the blank, the first half would be a reachable address and the call would succeed.
    EXPECT_FALSE(AdbConnect(L"10.0.0.5:5555 extra")) << "one argument, never split";
}

TEST_F(DeviceListFixture, ArgumentsReachAdbAsTheyAreWithoutQuotes) {
    m_adb.SetDevices("R58\tdevice\n");
    testsupport::TempDir dir;
    const auto local = dir.path() / "a file with \"quotes\" and blanks.apk";
    std::ofstream(local) << "bytes";
    auto push = AdbPush(L"R58", local.wstring(), L"/data/local/tmp/x y.jar");
    ASSERT_TRUE(push);
    // Starts at a value other than 0, so the 0 checked below must have been written by AdbWait.
    DWORD code = 99;
    ASSERT_EQ(AdbWait(*push, testsupport::CeilingMs(), nullptr, &code), AdbEnd::Exited);
    EXPECT_EQ(code, 0u);
    // The simulated phone stores the file under its target path with slashes turned into
    // underscores; the blank stays.
    EXPECT_EQ(m_adb.Read("pushed/R58/_data_local_tmp_x y.jar"), "bytes");
    const auto runs = m_adb.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (Strings{"-s", "R58", "push", local.string(), "/data/local/tmp/x y.jar"}));

    // A value wrapped in quotes, as a Windows command line would carry it, is refused.
    const AdbResult quoted = AdbExec(L"R58", {L"push", L"\"" + local.wstring() + L"\"", L"\"/data/x\""}, testsupport::CeilingMs());
    // Adb ran to its own end and refused through its exit code; it was not stopped at the time
    // limit.
    EXPECT_EQ(quoted.end, AdbEnd::Exited);
    EXPECT_NE(quoted.exitCode, 0u);
}

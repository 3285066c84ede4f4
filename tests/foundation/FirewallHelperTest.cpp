/*
 * Checks that rules added, changed and removed through CFirewallHelper end up in a JSON store file
 * and read back unchanged through other helpers. The fixture gives each test its own store path in
 * a temporary folder and a capture of what the helper prints, so return codes, file bytes and
 * messages can be compared side by side. Rule objects handed out by a search stay tied to the
 * store: their setters write through to it, and fail when the file is not writable or the rule is
 * gone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/firewall/CFirewallHelper.h"
#include "support/TempDir.h"

namespace {

// Captures what the helper prints.
class Captured {
public:
    Captured() : m_file(std::tmpfile()) {}
    // A helper keeps the raw pointer from get() and prints to it later, so a Captured must outlive
    // it. The fixture ensures this by holding its capture as a member while the helpers are locals
    // of the test bodies.
    ~Captured() { std::fclose(m_file); }
    FILE* get() const { return m_file; }
    std::string Text() const {
        // The stream must be flushed or repositioned between writing and reading. Reading to the
        // end leaves the position behind the last byte, so later output is appended and the next
        // call returns the whole text again.
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        char buf[1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), m_file)) > 0) text.append(buf, n);
        return text;
    }

private:
    FILE* m_file;
};

struct FirewallTest : ::testing::Test {
    testsupport::TempDir dir{"firewall"};
    // The "state" folder is not created here, so the first successful add has to create it along
    // with the file.
    std::string store = (dir.path() / "state" / "firewall-rules.json").string();
    Captured out;
    std::vector<FirewallRulePtr> Find(CFirewallHelper& fw, const std::wstring& name) {
        std::vector<FirewallRulePtr> rules;
        // EXPECT is used because ASSERT cannot return from a function with a result. Tests that
        // look for an error code call FindRulesByName directly.
        EXPECT_TRUE(SUCCEEDED(fw.FindRulesByName(rules, name)));
        return rules;
    }
    // Returns the raw bytes, so any rewrite of the store shows, even one that only changes
    // spacing. A missing file reads as an empty string.
    std::string FileBytes() {
        std::ifstream in(store, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST_F(FirewallTest, AddedRulesReadBackAsInboundAllowRules) {
    {
        CFirewallHelper fw(out.get(), store);
        ASSERT_TRUE(fw.IsValid());
        EXPECT_EQ(fw.AddAppRule(L"Tovanel投屏", L"/opt/tovanel/tovanel", NET_FW_IP_PROTOCOL_TCP), S_OK);
        EXPECT_EQ(fw.AddRule(L"Tovanel投屏", L"/opt/tovanel/tovanel", NET_FW_IP_PROTOCOL_UDP), S_OK);
    }
    // A new helper (another process, as the program reads what the setup helper wrote).
    CFirewallHelper fw(out.get(), store);
    // The search is expected to return rules in the order they were added, which the indexes below
    // rely on.
    std::vector<FirewallRulePtr> rules = Find(fw, L"Tovanel投屏");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]->Protocol(), NET_FW_IP_PROTOCOL_TCP);
    EXPECT_EQ(rules[1]->Protocol(), NET_FW_IP_PROTOCOL_UDP);
    EXPECT_NE(rules[0]->Data().Id, rules[1]->Data().Id);
    for (const FirewallRulePtr& r : rules) {
        const FirewallRuleData& d = r->Data();
        EXPECT_EQ(d.Description, L"Tovanel投屏");
        EXPECT_EQ(d.ApplicationName, L"/opt/tovanel/tovanel");
        EXPECT_EQ(d.Direction, NET_FW_RULE_DIR_IN);
        EXPECT_EQ(d.Action, NET_FW_ACTION_ALLOW);
        EXPECT_TRUE(d.Enabled);
        // 6 is the bits 2 (private) and 4 (public) together, without domain (1). PrintRuleLines
        // expects the matching two profile lines.
        EXPECT_EQ(d.Profiles, 6);
        EXPECT_EQ(d.LocalPorts, L"*");
        EXPECT_EQ(d.RemotePorts, L"*");
        EXPECT_EQ(d.LocalAddresses, L"*");
        EXPECT_EQ(d.RemoteAddresses, L"*");
    }
    // The program reads the store without administrator rights.
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((dir.path() / "state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(FirewallTest, FindMatchesNamesExactly) {
    CFirewallHelper fw(out.get(), store);
    ASSERT_EQ(fw.AddAppRule(L"Tovanel", L"/a", NET_FW_IP_PROTOCOL_TCP), S_OK);
    ASSERT_EQ(fw.AddAppRule(L"Other", L"/b", NET_FW_IP_PROTOCOL_TCP), S_OK);
    // Identical to the first rule in every argument; it must neither replace that rule nor be
    // dropped.
    ASSERT_EQ(fw.AddAppRule(L"Tovanel", L"/a", NET_FW_IP_PROTOCOL_TCP), S_OK);

    std::vector<FirewallRulePtr> rules;
    // Only the case differs. Finding nothing is still a success, with an empty list.
    const HRESULT hr = fw.FindRulesByName(rules, L"tovanel");
    EXPECT_TRUE(SUCCEEDED(hr));
    EXPECT_TRUE(rules.empty());
    EXPECT_EQ(Find(fw, L"Nobody").size(), 0u);
    EXPECT_EQ(Find(fw, L"Tovanel").size(), 2u) << "each add is one more rule";
    // The printed number counts the whole store (3 rules), not the matches for the name that was
    // asked for.
    EXPECT_NE(out.Text().find("The number of rules in the Windows Firewall are 3\n"), std::string::npos);
}

TEST_F(FirewallTest, RemoveTakesEveryRuleOfThatName) {
    CFirewallHelper fw(out.get(), store);
    EXPECT_EQ(fw.RemoveRulesByName(L"Tovanel"), S_OK) << "no store yet, nothing to remove";
    // TCP comes twice, so the removal has to go on past the first match and cope with rules that
    // differ only in their id.
    for (long proto : {NET_FW_IP_PROTOCOL_TCP, NET_FW_IP_PROTOCOL_UDP, NET_FW_IP_PROTOCOL_TCP})
        ASSERT_EQ(fw.AddAppRule(L"Tovanel", L"/a", proto), S_OK);
    ASSERT_EQ(fw.AddAppRule(L"Keep", L"/a", NET_FW_IP_PROTOCOL_TCP), S_OK);
    EXPECT_EQ(fw.RemoveRulesByName(L"Tovanel"), S_OK);
    EXPECT_TRUE(Find(fw, L"Tovanel").empty());
    EXPECT_EQ(Find(fw, L"Keep").size(), 1u);
}

TEST_F(FirewallTest, FailingWritesEndWithTheirError) {
    CFirewallHelper fw(out.get(), store);
    ASSERT_EQ(fw.AddAppRule(L"Tovanel", L"/a", NET_FW_IP_PROTOCOL_TCP), S_OK);
    ASSERT_EQ(fw.AddAppRule(L"Tovanel", L"/a", NET_FW_IP_PROTOCOL_UDP), S_OK);
    // A store without write permission is refused even to root.
    ASSERT_EQ(::chmod(store.c_str(), 0444), 0);
    // Taken after the mode change, so the comparison at the end covers the failed removal, the
    // failed add and the failed setter at once.
    const std::string before = FileBytes();

    EXPECT_EQ(fw.RemoveRulesByName(L"Tovanel"), E_ACCESSDENIED) << "must end, not loop, when removal fails";
    EXPECT_EQ(fw.AddAppRule(L"New", L"/a", NET_FW_IP_PROTOCOL_TCP), E_ACCESSDENIED);
    // 0x80070005 is E_ACCESSDENIED, the same code the call returns.
    EXPECT_NE(out.Text().find("Firewall Rule Add failed: 0x80070005\n"), std::string::npos);
    // Reading still works with mode 0444; only the changes to the rules are refused.
    std::vector<FirewallRulePtr> rules = Find(fw, L"Tovanel");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]->SetEnabled(false), E_ACCESSDENIED);
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(FirewallTest, DamagedOrUnreadableStores) {
    // An ofstream does not create folders, so this one must exist before the stores are written by
    // hand.
    std::filesystem::create_directories(dir.path() / "state");
    {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the helper looks at them. The text is well-formed JSON, but the rule has a string
        // as its Id and lacks the other fields.
        std::ofstream(store) << "{\"rules\": [ {\"Id\": \"x\"} ]}";
        CFirewallHelper fw(out.get(), store);
        // Damage does not make the helper invalid; it shows only once the rules are read.
        EXPECT_TRUE(fw.IsValid());
        std::vector<FirewallRulePtr> rules;
        EXPECT_EQ(fw.FindRulesByName(rules, L"x"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        EXPECT_EQ(fw.AddAppRule(L"x", L"/a", 6), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        EXPECT_EQ(FileBytes(), "{\"rules\": [ {\"Id\": \"x\"} ]}") << "a damaged store is never overwritten";
        // ERROR_INVALID_DATA is 13, which gives the 0d at the end of the printed HRESULT.
        EXPECT_NE(out.Text().find("get_Rules failed: 0x8007000d\n"), std::string::npos);
    }
    {
        // Nesting past the reader's stack limit: damaged, read and written alike.
        const std::string deep = "{\"rules\": " + std::string(200000, '[');
        std::ofstream(store, std::ios::trunc) << deep;
        CFirewallHelper fw(out.get(), store);
        std::vector<FirewallRulePtr> rules;
        EXPECT_EQ(fw.FindRulesByName(rules, L"x"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        EXPECT_EQ(fw.AddAppRule(L"x", L"/a", 6), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        EXPECT_EQ(FileBytes(), deep);
    }
    {
        std::filesystem::remove(store);
        // A folder in place of the store cannot be read as a file. Unlike damaged content, this
        // already makes the constructor fail.
        std::filesystem::create_directory(store);
        // A capture of its own, because the whole text is compared and the shared one already
        // holds the messages of the blocks above.
        Captured err;
        CFirewallHelper fw(err.get(), store);
        EXPECT_FALSE(fw.IsValid());
        EXPECT_EQ(err.Text(), "CoCreateInstance for INetFwPolicy2 failed: 0x80004005\n");
    }
}

TEST_F(FirewallTest, RuleChangesAreWrittenThrough) {
    CFirewallHelper fw(out.get(), store);
    ASSERT_EQ(fw.AddAppRule(L"Tovanel", L"/a", NET_FW_IP_PROTOCOL_TCP), S_OK);
    ASSERT_EQ(fw.AddAppRule(L"Tovanel", L"/a", NET_FW_IP_PROTOCOL_UDP), S_OK);
    std::vector<FirewallRulePtr> rules = Find(fw, L"Tovanel");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[1]->SetEnabled(false), S_OK);
    EXPECT_EQ(rules[1]->SetProfiles(NET_FW_PROFILE2_DOMAIN), S_OK);
    EXPECT_EQ(rules[1]->SetDirection(NET_FW_RULE_DIR_OUT), S_OK);
    // The object in hand shows its own change at once; the second search below proves that the
    // change also reached the store and left the other rule alone.
    EXPECT_FALSE(rules[1]->Enabled());

    std::vector<FirewallRulePtr> again = Find(fw, L"Tovanel");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0]->Enabled());
    EXPECT_FALSE(again[1]->Enabled());
    EXPECT_EQ(again[1]->Profiles(), NET_FW_PROFILE2_DOMAIN);
    EXPECT_EQ(again[1]->Direction(), NET_FW_RULE_DIR_OUT);

    ASSERT_EQ(fw.RemoveRulesByName(L"Tovanel"), S_OK);
    // The rule object outlives the stored rule. Its setter has to report that the rule is gone,
    // not write it back.
    EXPECT_EQ(rules[0]->SetEnabled(false), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST_F(FirewallTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this] {
            // Each thread opens the same store with its own helper, so nothing in the test itself
            // orders the writes. If two writers read the same old state, one add would be lost and
            // the total would fall below 4 x 10 = 40. The null output keeps the threads off the
            // shared capture.
            CFirewallHelper fw(nullptr, store);
            for (int i = 0; i < 10; ++i) EXPECT_EQ(fw.AddAppRule(L"R", L"/a", NET_FW_IP_PROTOCOL_TCP), S_OK);
        });
    }
    for (std::thread& w : writers) w.join();
    CFirewallHelper fw(out.get(), store);
    std::vector<FirewallRulePtr> rules = Find(fw, L"R");
    ASSERT_EQ(rules.size(), 40u);
    std::vector<uint64_t> ids;
    for (const FirewallRulePtr& r : rules) ids.push_back(r->Data().Id);
    // std::unique only drops equal neighbours, so the ids must be sorted first. Getting back the
    // end means there was no duplicate.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST_F(FirewallTest, PrintRuleLines) {
    CFirewallHelper fw(out.get(), store);
    ASSERT_EQ(fw.AddAppRule(L"Tovanel投屏", L"/opt/t", NET_FW_IP_PROTOCOL_UDP), S_OK);
    // Protocol 1 is ICMP, which has types and codes in place of ports.
    ASSERT_EQ(fw.AddAppRule(L"Ping", L"", 1), S_OK);
    std::vector<FirewallRulePtr> rules;
    ASSERT_EQ(fw.GetRules(rules), S_OK);
    ASSERT_EQ(rules.size(), 2u);
    // Sets several fields through one call, and rules[1] itself must show them too, as it is
    // printed below without a new search.
    ASSERT_EQ(rules[1]->Change([](FirewallRuleData& d) {
        d.IcmpTypesAndCodes = L"8:*";
        d.Interfaces = {L"eth0", L"wlan0"};
        d.Profiles = 7;
    }), S_OK);

    Captured udp;
    // The new helper prints into an empty capture, so the text holds the rule block alone and can
    // be compared in full, spacing included.
    CFirewallHelper(udp.get(), store).PrintRule(*rules[0]);
    EXPECT_EQ(udp.Text(),
              "---------------------------------------------\n"
              "Name:             Tovanel投屏\n"
              "Description:      Tovanel投屏\n"
              "Application Name: /opt/t\n"
              "Service Name:     \n"
              "IP Protocol:      UDP\n"
              "Local Ports:      *\n"
              "Remote Ports:      *\n"
              "LocalAddresses:   *\n"
              "RemoteAddresses:  *\n"
              "Profile:  Private\n"
              "Profile:  Public\n"
              "Direction:        In\n"
              "Action:           Allow\n"
              "Interface Types:  All\n"
              "Enabled:          TRUE\n"
              "Grouping:         \n"
              "Edge Traversal:   FALSE\n");

    Captured icmp;
    CFirewallHelper(icmp.get(), store).PrintRule(*rules[1]);
    const std::string text = icmp.Text();
    // For ICMP the type and code line takes the place of the protocol and port lines.
    EXPECT_NE(text.find("ICMP TypeCode:      8:*\n"), std::string::npos);
    EXPECT_EQ(text.find("Ports:"), std::string::npos);
    EXPECT_EQ(text.find("IP Protocol:"), std::string::npos);
    // Profiles 7 = 1 + 2 + 4, printed as one line for each bit, lowest first.
    EXPECT_NE(text.find("Profile:  Domain\nProfile:  Private\nProfile:  Public\n"), std::string::npos);
    EXPECT_NE(text.find("Interfaces:       eth0\nInterfaces:       wlan0\n"), std::string::npos);
}

TEST(FirewallStore, DefaultPathFollowsTheStateFolder) {
    testsupport::TempDir dir("firewall-state");
    // The trailing slash must not end up doubled in the default path.
    testsupport::ScopedEnv env("TOVANEL_STATE_DIR", dir.str() + "/");
    EXPECT_EQ(CFirewallRuleStore::DefaultPath(), dir.str() + "/firewall-rules.json");
    // Without a path argument the helper falls back to the default store, so the rule must appear
    // in the folder set above.
    CFirewallHelper fw(nullptr);
    ASSERT_EQ(fw.AddAppRule(L"T", L"/a", 6), S_OK);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "firewall-rules.json"));
}

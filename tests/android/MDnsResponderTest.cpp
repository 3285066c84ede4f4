// The responder in a private "pc" namespace, asked from a "phone" namespace by
// our own client and by dig. Nothing here touches the machine's own network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "android/mdns/MDnsMessage.h"
#include "android/mdns/MDnsRecordReader.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;
using testsupport::NetnsPair;
using testsupport::SpawnedProcess;

constexpr const char* Pc4 = "10.77.0.1";
constexpr const char* Phone4 = "10.77.0.2";

// A plain UDP socket owned by the test.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

std::vector<uint8_t> QueryBytes(uint16_t id, const std::string& name, uint16_t type, uint16_t rclass) {
    std::vector<uint8_t> m = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    std::string n = name.back() == '.' ? name.substr(0, name.size() - 1) : name;
    while (start <= n.size()) {
        size_t dot = n.find('.', start);
        if (dot == std::string::npos) dot = n.size();
        m.push_back(static_cast<uint8_t>(dot - start));
        m.insert(m.end(), n.begin() + start, n.begin() + dot);
        start = dot + 1;
    }
    m.push_back(0);
    m.insert(m.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(rclass >> 8),
                       static_cast<uint8_t>(rclass)});
    return m;
}

// One datagram of many questions; a name written before is a pointer to it.
std::vector<uint8_t> ManyQuestionsBytes(uint16_t id, const std::vector<std::pair<std::string, uint16_t>>& questions,
                                        uint16_t rclass) {
    std::vector<uint8_t> m = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0,
                              static_cast<uint8_t>(questions.size() >> 8), static_cast<uint8_t>(questions.size()),
                              0, 0, 0, 0, 0, 0};
    std::map<std::string, size_t> written;
    for (const auto& [name, type] : questions) {
        if (auto at = written.find(name); at != written.end()) {
            m.insert(m.end(), {static_cast<uint8_t>(0xC0 | (at->second >> 8)), static_cast<uint8_t>(at->second)});
        } else {
            written[name] = m.size();
            const auto one = QueryBytes(0, name, type, rclass);
            m.insert(m.end(), one.begin() + MDnsHeaderSize, one.end() - 4);  // the name alone
        }
        m.insert(m.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                           static_cast<uint8_t>(rclass >> 8), static_cast<uint8_t>(rclass)});
    }
    return m;
}

// The next response (queries, our own looped back ones included, are skipped).
std::optional<MDnsParsedMessage> NextResponse(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buf[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) continue;
        auto m = MDnsParseMessage(buf, static_cast<size_t>(n));
        if (m && (m->flags & 0x8000)) return m;
    }
}

const MDnsParsedRecord* Find(const MDnsParsedMessage& m, MDnsEntryType section, uint16_t type) {
    for (const auto& r : m.records)
        if (r.section == section && r.type == type) return &r;
    return nullptr;
}

class MDnsResponderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns = std::make_unique<NetnsPair>();
        if (!ns->Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns->Error());
        // The phone listens on the group (port 5353) and keeps ephemeral sockets
        // for unicast questions.
        ASSERT_TRUE(ns->RunIn("phone", [&] {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, Phone4, &local.sin_addr);
            in_addr group{};
            inet_pton(AF_INET, "224.0.0.251", &group);
            listener.OpenV4(local, MulticastUdpSocket::InterfaceIndex("eth0"), group, MDnsPort);
            uni4.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            uni6.fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            phoneIf = MulticastUdpSocket::InterfaceIndex("eth0");
        }));
        ASSERT_TRUE(listener.IsOpen());
    }

    void StartResponder(const std::string& type) {
        const std::string bin = (testsupport::BinDir() / "tovanel-mdnsctl").string();
        ASSERT_TRUE(responder.Start(ns->In("pc", {bin, "serve", "PC1", type, "50123", "1700000000123"})));
        std::string line;
        ASSERT_TRUE(responder.ReadLine(line, testsupport::Ceiling()));
        ASSERT_EQ(line, "serving");
    }

    void SendTo(int fd, const std::vector<uint8_t>& msg, const char* addr, unsigned scope = 0) {
        if (strchr(addr, ':')) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(MDnsPort);
            to.sin6_scope_id = scope;
            inet_pton(AF_INET6, addr, &to.sin6_addr);
            ASSERT_GT(sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(MDnsPort);
            inet_pton(AF_INET, addr, &to.sin_addr);
            ASSERT_GT(sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        }
    }

    std::unique_ptr<NetnsPair> ns;
    MulticastUdpSocket listener;
    Fd uni4, uni6;
    unsigned phoneIf = 0;
    SpawnedProcess responder;
};

TEST_F(MDnsResponderTest, AnnouncesAnswersByMulticastAndSaysGoodbye) {
    StartResponder("_vavaroro._rar.avozo");  // without the final dot: same names

    auto hello = NextResponse(listener.Fd(), testsupport::Ceiling());
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->id, 0);
    EXPECT_EQ(hello->flags, 0x8400);
    EXPECT_TRUE(hello->questions.empty());
    ASSERT_EQ(hello->Count(MDnsEntryAnswer), 1u);
    ASSERT_EQ(hello->Count(MDnsEntryAdditional), 4u);
    const auto& ptr = hello->records[0];
    EXPECT_EQ(ptr.name, "_vavaroro._rar.avozo.");
    EXPECT_EQ(ptr.target, "PC1._vavaroro._rar.avozo.");
    EXPECT_EQ(ptr.rclass, 1);
    EXPECT_EQ(ptr.ttl, 60u);
    const auto* srv = Find(*hello, MDnsEntryAdditional, MDnsTypeSRV);
    ASSERT_TRUE(srv);
    EXPECT_EQ(srv->name, "PC1._vavaroro._rar.avozo.");
    EXPECT_EQ(srv->port, 50123);
    EXPECT_EQ(srv->priority + srv->weight, 0);
    EXPECT_EQ(srv->target, "PC1.local.");
    const auto* a = Find(*hello, MDnsEntryAdditional, MDnsTypeA);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->address, Pc4);
    const auto* aaaa = Find(*hello, MDnsEntryAdditional, MDnsTypeAAAA);
    ASSERT_TRUE(aaaa);
    EXPECT_EQ(aaaa->address, "fd77::1");  // the adapter's IPv6 address of the same index
    const auto* txt = Find(*hello, MDnsEntryAdditional, MDnsTypeTXT);
    ASSERT_TRUE(txt);
    EXPECT_EQ(txt->strings, std::vector<std::string>{"time=1700000000123"});

    // A question without the unicast bit, sent to the group, is answered to the group.
    SendTo(listener.Fd(), QueryBytes(0x4242, "PC1._vavaroro._rar.avozo.", MDnsTypeSRV, 1), "224.0.0.251");
    auto answer = NextResponse(listener.Fd(), testsupport::Ceiling());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, 0);
    EXPECT_TRUE(answer->questions.empty());
    ASSERT_FALSE(answer->records.empty());
    EXPECT_EQ(answer->records[0].type, MDnsTypeSRV);
    EXPECT_EQ(answer->records[0].ttl, 60u);
    EXPECT_TRUE(Find(*answer, MDnsEntryAdditional, MDnsTypeA));
    EXPECT_FALSE(Find(*answer, MDnsEntryAdditional, MDnsTypeSRV));

    responder.CloseInput();
    auto bye = NextResponse(listener.Fd(), testsupport::Ceiling());
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->records[0].type, MDnsTypePTR);
    for (const auto& r : bye->records) EXPECT_EQ(r.ttl, 0u) << r.name;
    EXPECT_EQ(responder.Wait(testsupport::Ceiling()), 0);
}

TEST_F(MDnsResponderTest, UnicastQuestionsFromOurOwnClient) {
    StartResponder("_vavaroro._rar.avozo.");
    ASSERT_TRUE(NextResponse(listener.Fd(), testsupport::Ceiling()));  // the announcement

    struct Case {
        const char* what;
        int fd;
        const char* to;
        std::string name;
        uint16_t type;
        uint16_t answerType;  // 0: no answer expected
        std::string answerData;
        size_t additional;
    } cases[] = {
        {"service list", uni4.fd, Pc4, "_services._dns-sd._udp.local.", MDnsTypePTR, MDnsTypePTR,
         "_vavaroro._rar.avozo.", 0},
        {"service type", uni4.fd, Pc4, "_vavaroro._rar.avozo.", MDnsTypePTR, MDnsTypePTR, "PC1._vavaroro._rar.avozo.", 4},
        {"instance", uni4.fd, Pc4, "PC1._vavaroro._rar.avozo.", MDnsTypeANY, MDnsTypeSRV, "PC1.local.", 3},
        {"host A", uni4.fd, Pc4, "PC1.local.", MDnsTypeA, MDnsTypeA, Pc4, 2},
        {"host AAAA over IPv6", uni6.fd, "fd77::1", "PC1.local.", MDnsTypeAAAA, MDnsTypeAAAA, "fd77::1", 2},
        // The link-local socket's adapter has no IPv4 address of its index (1).
        {"A on a socket without one", uni6.fd, "fe80::1", "PC1.local.", MDnsTypeA, 0, "", 0},
        {"ANY there gives AAAA", uni6.fd, "fe80::1", "PC1.local.", MDnsTypeANY, MDnsTypeAAAA, "fe80::1", 1},
        {"TXT is never an answer", uni4.fd, Pc4, "PC1._vavaroro._rar.avozo.", MDnsTypeTXT, 0, "", 0},
        {"letter case counts", uni4.fd, Pc4, "pc1.local.", MDnsTypeA, 0, "", 0},
        {"other names", uni4.fd, Pc4, "PC2.local.", MDnsTypeANY, 0, "", 0},
    };
    uint16_t id = 0x1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        SendTo(c.fd, QueryBytes(id, c.name, c.type, 0x8001), c.to, strchr(c.to, ':') ? phoneIf : 0);
        auto m = NextResponse(c.fd, c.answerType ? testsupport::Ceiling() : 300ms);
        if (!c.answerType) {
            EXPECT_FALSE(m);
            continue;
        }
        ASSERT_TRUE(m);
        EXPECT_EQ(m->id, id);
        ASSERT_EQ(m->questions.size(), 1u);
        EXPECT_EQ(m->questions[0].name, c.name);
        EXPECT_EQ(m->questions[0].type, c.type);
        EXPECT_EQ(m->questions[0].rclass, 0x8001);
        ASSERT_EQ(m->Count(MDnsEntryAnswer), 1u);
        const auto& r = m->records[0];
        EXPECT_EQ(r.type, c.answerType);
        EXPECT_EQ(r.rclass, 0x8001);
        EXPECT_EQ(r.ttl, 10u);
        EXPECT_EQ(r.type == MDnsTypeA || r.type == MDnsTypeAAAA ? r.address : r.target, c.answerData);
        EXPECT_EQ(m->Count(MDnsEntryAdditional), c.additional);
    }
}

TEST_F(MDnsResponderTest, DigGetsUnicastAnswers) {
    StartResponder("_vavaroro._rar.avozo.");
    ASSERT_TRUE(NextResponse(listener.Fd(), testsupport::Ceiling()));

    struct Case {
        std::string server, type, name;
        std::vector<std::string> expected;  // lines of dig's answer and additional sections
    } cases[] = {
        {Pc4, "PTR", "_services._dns-sd._udp.local.", {"_services._dns-sd._udp.local. 10 CLASS32769 PTR _vavaroro._rar.avozo."}},
        {Pc4, "PTR", "_vavaroro._rar.avozo.",
         {"_vavaroro._rar.avozo. 10 CLASS32769 PTR PC1._vavaroro._rar.avozo.",
          "PC1._vavaroro._rar.avozo. 10 CLASS32769 SRV \\# 17 00000000C3CB03504331056C6F63616C00",
          "PC1.local. 10 CLASS32769 A \\# 4 0A4D0001",
          "PC1.local. 10 CLASS32769 AAAA \\# 16 FD770000000000000000000000000001",
          "PC1._vavaroro._rar.avozo. 10 CLASS32769 TXT \"time=1700000000123\""}},
        {Pc4, "SRV", "PC1._vavaroro._rar.avozo.",
         {"PC1._vavaroro._rar.avozo. 10 CLASS32769 SRV \\# 17 00000000C3CB03504331056C6F63616C00"}},
        {Pc4, "ANY", "PC1.local.", {"PC1.local. 10 CLASS32769 A \\# 4 0A4D0001"}},
        {"fd77::1", "AAAA", "PC1.local.", {"PC1.local. 10 CLASS32769 AAAA \\# 16 FD770000000000000000000000000001"}},
    };
    // dig's own wait for the answer, in whole seconds.
    const auto digWait = std::chrono::duration_cast<std::chrono::seconds>(testsupport::Ceiling(5s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.name + " @" + c.server);
        auto r = testsupport::RunProcess(
            ns->In("phone", {"dig", "@" + c.server, "-p", "5353", "-c", "CLASS32769", "-t", c.type, "-q", c.name,
                             "+notcp", "+time=" + std::to_string(digWait.count()), "+tries=1", "+noall", "+answer",
                             "+additional", "+nottlunits"}),
            testsupport::Ceiling());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // dig separates fields by tabs and runs of them; compare with single spaces.
        std::string flat;
        for (char ch : r.output) {
            if (ch == '\t' || ch == ' ') {
                if (!flat.empty() && flat.back() != ' ' && flat.back() != '\n') flat += ' ';
            } else {
                flat += ch;
            }
        }
        for (const std::string& line : c.expected) EXPECT_NE(flat.find(line), std::string::npos) << line << "\n" << flat;
    }
}

// A datagram repeating a question is answered once, and one asking many
// questions gets a handful of answers: a small query never draws many times
// its size. Each flood is followed by a question of its own datagram, whose
// answer comes after all of the flood's.
TEST_F(MDnsResponderTest, ADatagramOfManyQuestionsDrawsFewAnswers) {
    StartResponder("_vavaroro._rar.avozo.");
    ASSERT_TRUE(NextResponse(listener.Fd(), testsupport::Ceiling()));  // the announcement

    const std::string type = "_vavaroro._rar.avozo.", instance = "PC1._vavaroro._rar.avozo.", host = "PC1.local.";
    const std::vector<std::pair<std::string, uint16_t>> same(200, {type, MDnsTypePTR});
    std::vector<std::pair<std::string, uint16_t>> distinct;
    const std::pair<std::string, uint16_t> kinds[] = {
        {"_services._dns-sd._udp.local.", MDnsTypePTR}, {"_services._dns-sd._udp.local.", MDnsTypeANY},
        {type, MDnsTypePTR}, {type, MDnsTypeANY}, {instance, MDnsTypeSRV}, {instance, MDnsTypeANY},
        {host, MDnsTypeA}, {host, MDnsTypeAAAA}, {host, MDnsTypeANY}};
    for (int round = 0; round < 20; ++round) distinct.insert(distinct.end(), std::begin(kinds), std::end(kinds));

    {
        SCOPED_TRACE("unicast replies");
        const auto flood = ManyQuestionsBytes(0x2001, same, 0x8001);
        EXPECT_LE(flood.size(), 1300u);
        const auto mixed = ManyQuestionsBytes(0x2002, distinct, 0x8001);
        for (const auto& [bytes, expected] : {std::pair{flood, 1}, std::pair{mixed, 8}}) {
            SendTo(uni4.fd, bytes, Pc4);
            SendTo(uni4.fd, QueryBytes(0x2100, instance, MDnsTypeSRV, 0x8001), Pc4);
            int answers = 0;
            for (;;) {
                auto m = NextResponse(uni4.fd, testsupport::Ceiling());
                ASSERT_TRUE(m);
                if (m->id == 0x2100) break;
                EXPECT_EQ(m->id, MDnsRead16(bytes.data()));
                ++answers;
            }
            EXPECT_EQ(answers, expected);
        }
    }
    {
        SCOPED_TRACE("answers to the group");
        SendTo(listener.Fd(), ManyQuestionsBytes(0x2003, same, 1), "224.0.0.251");
        SendTo(listener.Fd(), QueryBytes(0x2101, instance, MDnsTypeSRV, 1), "224.0.0.251");
        int answers = 0;
        for (;;) {
            auto m = NextResponse(listener.Fd(), testsupport::Ceiling());
            ASSERT_TRUE(m);
            ASSERT_FALSE(m->records.empty());
            if (m->records[0].type == MDnsTypeSRV) break;
            EXPECT_EQ(m->records[0].type, MDnsTypePTR);
            ++answers;
        }
        // The announcement has just multicast the PTR record: it is sent
        // again to the group only once a second has passed since.
        EXPECT_LE(answers, 1);
    }
}

// A socket of the phone that sends to the group without hearing itself.
int GroupSender(const char* from) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    unsigned char loop = 0;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// A sender beyond a router gets no answer, whether it asks the group or the
// PC's address, for a unicast or a group answer: the PC would otherwise
// reflect replies wherever a forged source points. The PC has a route to it
// through the phone, so any answer would arrive.
TEST_F(MDnsResponderTest, SendersOffTheLinkGetNoAnswer) {
    constexpr const char* Far4 = "10.99.0.2";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"ip", "-n", ns->Namespace("phone"), "addr", "add", std::string(Far4) + "/32", "dev", "eth0"},
             {"ip", "-n", ns->Namespace("pc"), "route", "add", "10.99.0.0/24", "via", Phone4}}) {
        auto r = testsupport::RunProcess(args, testsupport::Ceiling());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    Fd far, farGroup;
    ASSERT_TRUE(ns->RunIn("phone", [&] {
        far.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, Far4, &local.sin_addr);
        bind(far.fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        farGroup.fd = GroupSender(Far4);
    }));
    ASSERT_GE(farGroup.fd, 0);
    StartResponder("_vavaroro._rar.avozo.");
    ASSERT_TRUE(NextResponse(listener.Fd(), testsupport::Ceiling()));  // the announcement

    const std::string instance = "PC1._vavaroro._rar.avozo.";
    SendTo(far.fd, QueryBytes(0x3001, instance, MDnsTypeSRV, 0x8001), Pc4);
    SendTo(farGroup.fd, QueryBytes(0x3002, instance, MDnsTypeSRV, 0x8001), "224.0.0.251");
    SendTo(farGroup.fd, QueryBytes(0x3003, instance, MDnsTypeSRV, 1), "224.0.0.251");
    // The same questions from the link are answered; by then the far ones
    // were read (the responder reads in order).
    SendTo(uni4.fd, QueryBytes(0x3004, instance, MDnsTypeSRV, 0x8001), Pc4);
    auto near = NextResponse(uni4.fd, testsupport::Ceiling());
    ASSERT_TRUE(near);
    EXPECT_EQ(near->id, 0x3004);
    auto group = NextResponse(listener.Fd(), 300ms);
    EXPECT_FALSE(group) << "a group answer to the far sender";
    EXPECT_FALSE(NextResponse(far.fd, 300ms)) << "a unicast answer to the far sender";
    EXPECT_FALSE(NextResponse(farGroup.fd, 300ms)) << "a unicast answer to the far sender's group question";
    // A group question from the link is answered to the group.
    Fd nearGroup;
    ASSERT_TRUE(ns->RunIn("phone", [&] { nearGroup.fd = GroupSender(Phone4); }));
    SendTo(nearGroup.fd, QueryBytes(0x3005, instance, MDnsTypeSRV, 1), "224.0.0.251");
    auto answer = NextResponse(listener.Fd(), testsupport::Ceiling());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->records[0].type, MDnsTypeSRV);
}

// A flood of group questions, each in a datagram of its own, draws at most
// one group answer per record and second; unicast answers are not limited.
TEST_F(MDnsResponderTest, AFloodOfQueriesDrawsOneGroupAnswerPerSecond) {
    Fd sender;
    ASSERT_TRUE(ns->RunIn("phone", [&] { sender.fd = GroupSender(Phone4); }));
    ASSERT_GE(sender.fd, 0);
    StartResponder("_vavaroro._rar.avozo.");
    ASSERT_TRUE(NextResponse(listener.Fd(), testsupport::Ceiling()));  // the announcement

    const std::string instance = "PC1._vavaroro._rar.avozo.";
    const auto start = std::chrono::steady_clock::now();
    // In bursts that the responder's receive buffer holds; each burst is read
    // before a unicast question sent after it is answered (one socket of the
    // PC receives both).
    for (int burst = 0; burst < 100; ++burst) {
        for (int i = 0; i < 25; ++i)
            SendTo(sender.fd, QueryBytes(static_cast<uint16_t>(burst * 25 + i), instance, MDnsTypeSRV, 1),
                   "224.0.0.251");
        const uint16_t id = static_cast<uint16_t>(0x5000 + burst);
        SendTo(uni4.fd, QueryBytes(id, instance, MDnsTypeSRV, 0x8001), Pc4);
        std::optional<MDnsParsedMessage> m;
        do m = NextResponse(uni4.fd, testsupport::Ceiling());
        while (m && m->id != id);
        ASSERT_TRUE(m) << "burst " << burst;
    }
    // Until the responder has been quiet for longer than its interval.
    int answers = 0;
    while (auto m = NextResponse(listener.Fd(), 1500ms)) {
        if (!m->records.empty() && m->records[0].type == MDnsTypeSRV) ++answers;
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, 1 + static_cast<int>(seconds)) << "over " << seconds << " s";
}

TEST(MDnsResponderSockets, AtMost32Sockets) {
    NetnsPair ns;
    if (!ns.Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns.Error());
    // 20 more adapters with two IPv4 addresses each, beside eth0's three addresses.
    auto added = ns.Script({"addlinks", ns.Name(), "10"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    auto r = testsupport::RunProcess(
        ns.In("pc", {(testsupport::BinDir() / "tovanel-mdnsctl").string(), "open-sockets"}), testsupport::Ceiling());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "32\n");
}

}  // namespace

/*
 * Checks the mDNS code at byte level: writing names and whole messages, reading them back, and
 * refusing malformed input. Small helpers build wire bytes from hex text and dotted names, so
 * expected values don't depend on the code being tested. Offsets count from the start of the
 * message, so names are placed at 12, right after the header. A name table belongs to one buffer:
 * names written later may point at those written earlier, which makes the order of the write calls
 * part of each expected result. The last test runs a separate fuzzing program over the readers.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "android/mdns/MDnsMessage.h"
#include "android/mdns/MDnsRecordReader.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Spaces are dropped before the digits are paired, so test data can be grouped by field. A single
// digit left at the end is ignored.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (!isspace(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives lower-case digits without spaces, so the expected strings have to be written the same way.
std::string ToHex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Labels of a name as the wire carries them, without compression.
Bytes Labels(const std::string& dotted) {
    Bytes out;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        // Without a further dot the last label runs to the end of the text. A trailing dot ends
        // the loop instead, so "PC1.local" and "PC1.local." give the same bytes: 03 PC1 05 local
        // 00.
        if (dot == std::string::npos) dot = dotted.size();
        out.push_back(static_cast<uint8_t>(dot - start));
        out.insert(out.end(), dotted.begin() + start, dotted.begin() + dot);
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

// The names repeat on purpose: the PTR target is the owner of SRV and TXT, and the SRV target is
// the owner of A. That gives the builder something to compress.
struct Records {
    MDnsRecord ptr, srv, a, txt;
    Records() {
        ptr.name = "_vavaroro._rar.avozo.";
        ptr.type = MDnsTypePTR;
        ptr.ptrName = "PC1._vavaroro._rar.avozo.";
        srv.name = "PC1._vavaroro._rar.avozo.";
        srv.type = MDnsTypeSRV;
        srv.srvPort = 50123;
        srv.srvName = "PC1.local.";
        a.name = "PC1.local.";
        a.type = MDnsTypeA;
        a.ipv4.sin_family = AF_INET;
        // The address is stored in network byte order, the order in which the A record carries it:
        // 0a 00 00 05.
        inet_pton(AF_INET, "10.0.0.5", &a.ipv4.sin_addr);
        txt.name = "PC1._vavaroro._rar.avozo.";
        txt.type = MDnsTypeTXT;
        txt.txtKey = "time";
        txt.txtValue = "12345";
    }
};

TEST(MDnsWriteNameTest, CompressesAgainstWholeStoredNames) {
    uint8_t buf[128] = {};
    MDnsNameTable table;
    auto at = MDnsWriteName(buf, sizeof buf, 12, "_vavaroro._rar.avozo.", table);
    ASSERT_TRUE(at);
    // The 22 bytes are three labels with their length bytes (10 + 5 + 6) and the final zero.
    EXPECT_EQ(ToHex(buf + 12, *at - 12), ToHex(Labels("_vavaroro._rar.avozo").data(), 22));
    auto end = MDnsWriteName(buf, sizeof buf, *at, "PC1._vavaroro._rar.avozo.", table);
    ASSERT_TRUE(end);
    // After the new label 03 "PC1" comes the pointer c0 0c, which refers to offset 12, where the
    // first name starts.
    EXPECT_EQ(ToHex(buf + *at, *end - *at), "03504331c00c");

    // "_vavaroro._rar" is a prefix of the stored name, not a whole stored name:
    // it must be written in full, ending with a zero byte.
    size_t from = *end;
    end = MDnsWriteName(buf, sizeof buf, from, "_vavaroro._rar", table);
    ASSERT_TRUE(end);
    EXPECT_EQ(ToHex(buf + from, *end - from), ToHex(Labels("_vavaroro._rar").data(), 16));
    // A tail written before ends the name with a pointer (to "avozo").
    from = *end;
    end = MDnsWriteName(buf, sizeof buf, from, "x.avozo", table);
    ASSERT_TRUE(end);
    // The pointer c0 1b refers to offset 27: 12 for the header, 10 for the "_vavaroro" label and 5
    // for "_rar".
    EXPECT_EQ(ToHex(buf + from, *end - from), "0178c01b");
}

TEST(MDnsWriteNameTest, RepeatedLabelDoesNotPointIntoUnwrittenBytes) {
    // With a zeroed buffer, looking past the write position would see "a" end
    // there and write a pointer to itself: a loop for every reader.
    uint8_t buf[64] = {};
    MDnsNameTable table;
    auto end = MDnsWriteName(buf, sizeof buf, 12, "a.a.", table);
    ASSERT_TRUE(end);
    // Both labels are written out. When the second "a" is written at offset 14, no finished name
    // "a" exists yet that a pointer could refer to.
    EXPECT_EQ(ToHex(buf + 12, *end - 12), "0161016100");
    size_t offset = 12;
    char text[32];
    size_t n = MDnsReadName(buf, *end, offset, text, sizeof text);
    // The text is built from the returned length, which includes the final dot.
    EXPECT_EQ(std::string(text, n), "a.a.");
}

TEST(MDnsWriteNameTest, RefusesNamesThatCannotBeWritten) {
    uint8_t buf[512] = {};
    MDnsNameTable table;
    // An empty label would be written as a zero length byte, which ends a name, so "b" would be
    // lost to a reader.
    EXPECT_FALSE(MDnsWriteName(buf, sizeof buf, 12, "a..b", table));
    // A label holds at most 63 bytes, because the two top bits of the length byte mark a pointer;
    // 64 would already reach into them.
    EXPECT_FALSE(MDnsWriteName(buf, sizeof buf, 12, std::string(64, 'x') + ".local", table));
    EXPECT_TRUE(MDnsWriteName(buf, sizeof buf, 12, std::string(63, 'x') + ".local", table));
    // Room: a label needs more than its length + 1 bytes, then the final zero.
    MDnsNameTable t2;
    // The capacity is counted from the start of the buffer, not from the write position. "abcd."
    // takes 1 + 4 + 1 = 6 bytes, so from offset 12 an end at 17 is one byte short and 18 just
    // fits.
    EXPECT_FALSE(MDnsWriteName(buf, 12 + 5, 12, "abcd.", t2));
    EXPECT_TRUE(MDnsWriteName(buf, 12 + 6, 12, "abcd.", t2));
}

TEST(MDnsBuildTest, AnnouncementBytes) {
    Records r;
    uint8_t buf[2048];
    auto size = MDnsBuildMulticast(buf, sizeof buf, MDnsClassIn, r.ptr, {}, {r.srv, r.a, r.txt}, 60);
    ASSERT_TRUE(size);
    // One answer and three additional records. The PTR data starts at 12 + 22 + 10 = 44, so c0 2c
    // points at "PC1._vavaroro..." for the SRV and TXT owners. The SRV record starts at 50 and its
    // target at 68, so c0 44 names the A record's owner. Port 50123 is c3 cb and the lifetime of
    // 60 seconds is 3c.
    const Bytes expected = Hex(
        "0000 8400 0000 0001 0000 0003"
        "095f76617661726f726f 045f726172 0561766f7a6f 00 000c 0001 0000003c 0006 03504331 c00c"
        "c02c 0021 0001 0000003c 0011 0000 0000 c3cb 03504331 056c6f63616c 00"
        "c044 0001 0001 0000003c 0004 0a000005"
        "c02c 0010 0001 0000003c 000b 0a 74696d653d3132333435");
    EXPECT_EQ(ToHex(buf, *size), ToHex(expected.data(), expected.size()));
}

TEST(MDnsBuildTest, UnicastAnswerEchoesTheQuestion) {
    MDnsRecord ptr;
    ptr.name = "_services._dns-sd._udp.local.";
    ptr.type = MDnsTypePTR;
    ptr.ptrName = "_vavaroro._rar.avozo.";
    uint8_t buf[1024];
    auto size = MDnsBuildUnicast(buf, sizeof buf, 0xBEEF, MDnsTypePTR, "_services._dns-sd._udp.local.", ptr, {}, {});
    ASSERT_TRUE(size);
    auto m = MDnsParseMessage(buf, *size);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 0xBEEF);
    EXPECT_EQ(m->flags, 0x8400);
    ASSERT_EQ(m->questions.size(), 1u);
    EXPECT_EQ(m->questions[0].name, "_services._dns-sd._udp.local.");
    // Class 1 (IN) with the top bit set. In a question that bit asks for a unicast reply; in a
    // record, as checked below, it tells caches to replace what they hold.
    EXPECT_EQ(m->questions[0].rclass, 0x8001);
    ASSERT_EQ(m->records.size(), 1u);
    EXPECT_EQ(m->records[0].target, "_vavaroro._rar.avozo.");
    EXPECT_EQ(m->records[0].rclass, 0x8001);
    EXPECT_EQ(m->records[0].ttl, 10u);
    // The answer's owner is the question's name, written once.
    EXPECT_EQ(buf[12 + 30 + 4], 0xC0);
}

TEST(MDnsBuildTest, TxtRecordsShareOneRecord) {
    Records r;
    MDnsRecord second = r.txt;
    second.txtKey = "k";
    second.txtValue = "v";
    std::vector<MDnsRecord> additional = {r.txt, r.srv, second};
    // The two TXT entries count as one record beside the SRV. The header's count must match what
    // is written, or a reader would expect a third record.
    EXPECT_EQ(MDnsCountRecords(additional), 2u);
    uint8_t buf[1024];
    auto size = MDnsBuildMulticast(buf, sizeof buf, MDnsClassIn, r.ptr, {}, additional, 60);
    ASSERT_TRUE(size);
    auto m = MDnsParseMessage(buf, *size);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Count(MDnsEntryAdditional), 2u);
    EXPECT_EQ(m->records[1].type, MDnsTypeSRV);  // others first, then the TXT strings together
    // Index 0 is the PTR answer, so the additional records start at 1. The strings keep their
    // input order even though the SRV stood between them.
    EXPECT_EQ(m->records[2].strings, (std::vector<std::string>{"time=12345", "k=v"}));
}

TEST(MDnsBuildTest, TxtStringLimitAndBufferLimit) {
    Records r;
    const std::string key(100, 'k');
    // One byte holds the length of a TXT string, so "key=value" may take at most 255 bytes.
    const std::string fits(154, 'v');  // 100 + 1 + 154 = 255
    const std::string over(155, 'v');
    MDnsRecord t = r.txt;
    t.txtKey = key;
    uint8_t buf[1024];
    t.txtValue = fits;
    EXPECT_TRUE(MDnsBuildMulticast(buf, sizeof buf, MDnsClassIn, r.ptr, {}, {t}, 60));
    t.txtValue = over;
    EXPECT_FALSE(MDnsBuildMulticast(buf, sizeof buf, MDnsClassIn, r.ptr, {}, {t}, 60));

    // Five strings of 255 bytes need more than 1024 bytes: nothing is built.
    t.txtValue = fits;
    // Each string takes 256 bytes with its length byte: five need 1280, while three need 768 and
    // leave room for the headers and names.
    std::vector<MDnsRecord> many(5, t);
    EXPECT_FALSE(MDnsBuildMulticast(buf, sizeof buf, MDnsClassIn, r.ptr, {}, many, 60));
    std::vector<MDnsRecord> three(3, t);
    EXPECT_TRUE(MDnsBuildMulticast(buf, sizeof buf, MDnsClassIn, r.ptr, {}, three, 60));
    // Even the PTR record alone needs 12 + 22 + 10 + 6 = 50 bytes, so 47 is too small.
    EXPECT_FALSE(MDnsBuildMulticast(buf, 47, MDnsClassIn, r.ptr, {}, {}, 60));
}

TEST(MDnsReadTest, MalformedNames) {
    // A pointer to itself, a pointer past the end, a label running past the end,
    // and a chain of labels without end.
    const Bytes self = Hex("000000000000000000000000 c00c");
    size_t off = 12;
    EXPECT_FALSE(MDnsSkipName(self.data(), self.size(), off));
    EXPECT_FALSE(MDnsNextLabel(self.data(), self.size(), 12));
    const Bytes past = Hex("000000000000000000000000 c0ff");
    // The offset is passed by reference and may have been moved, so it is set again before each
    // call.
    off = 12;
    EXPECT_FALSE(MDnsSkipName(past.data(), past.size(), off));
    const Bytes longLabel = Hex("000000000000000000000000 05616263");
    off = 12;
    EXPECT_FALSE(MDnsSkipName(longLabel.data(), longLabel.size(), off));
    Bytes chain(12, 0);
    // Seventy one-letter labels are only 141 bytes with the final zero, and each is valid, so it
    // is the number of labels that makes the reader give up.
    for (int i = 0; i < 70; ++i) chain.insert(chain.end(), {1, 'x'});
    chain.push_back(0);
    off = 12;
    EXPECT_FALSE(MDnsSkipName(chain.data(), chain.size(), off));
    // A pointer to a pointer to the name is fine, and ends two bytes after itself.
    const Bytes ok = Hex("000000000000000000000000 0161 00 c00c c00f");
    // The name is at 12, a pointer to it at 15, and at 17 a pointer to that pointer. The offset
    // moves past the two bytes at 17, not past the name they lead to.
    off = 17;
    EXPECT_TRUE(MDnsSkipName(ok.data(), ok.size(), off));
    EXPECT_EQ(off, 19u);
}

TEST(MDnsReadTest, ReadNameCutsAtCapacityAndComparesWithoutCase) {
    Bytes msg(12, 0);
    for (int i = 0; i < 5; ++i) {
        msg.push_back(59);
        msg.insert(msg.end(), 59, 'a');
    }
    msg.push_back(0);  // a 300-byte name
    size_t off = 12;
    char text[256];
    // The text would be 5 x 60 = 300 characters. It is cut at 256, which fills the buffer and
    // leaves no room for a terminator, so only the returned length tells where it ends.
    EXPECT_EQ(MDnsReadName(msg.data(), msg.size(), off, text, sizeof text), 256u);
    // Cutting the text doesn't stop the walk: the offset still ends after the whole name, so a
    // caller can read the fields that follow.
    EXPECT_EQ(off, msg.size());

    Bytes upper(12, 0);
    const Bytes name = Labels("_SERVICES._DNS-SD._UDP.LOCAL");
    upper.insert(upper.end(), name.begin(), name.end());
    size_t a = 12, b = MDnsServicesQueryNameOffset;
    // On a match both offsets move past their own copy of the name, 30 bytes each here.
    EXPECT_TRUE(MDnsNamesEqual(upper.data(), upper.size(), a, MDnsServicesQuery, sizeof MDnsServicesQuery, b));
    EXPECT_EQ(a, upper.size());
    EXPECT_EQ(b, MDnsServicesQueryNameOffset + 30);
}

struct Seen {
    std::vector<std::string> names;
    std::vector<uint16_t> classes;
};

// Callback for MDnsParseQueries, which passes the user pointer through unchanged. It reads the
// name from the whole datagram at the given offset, since a name may point back to earlier bytes.
int Collect(const MDnsDatagramInfo&, MDnsEntryType, uint16_t, uint16_t, uint16_t rclass, uint32_t,
            const uint8_t* data, size_t size, size_t nameOffset, size_t, void* user) {
    auto* seen = static_cast<Seen*>(user);
    char text[256];
    size_t n = MDnsReadName(data, size, nameOffset, text, sizeof text);
    seen->names.emplace_back(text, n);
    seen->classes.push_back(rclass);
    // Returning 0 lets parsing go on to the next question.
    return 0;
}

Bytes Query(uint16_t flags, const std::vector<std::pair<std::string, uint16_t>>& questions) {
    // Header with id 0x1234, the flags and the question count; the other three counts stay zero.
    // Only the low byte of the question count is filled.
    Bytes m = {0x12, 0x34, static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags), 0,
               static_cast<uint8_t>(questions.size()), 0, 0, 0, 0, 0, 0};
    for (const auto& [name, rclass] : questions) {
        Bytes l = Labels(name);
        m.insert(m.end(), l.begin(), l.end());
        // Type 12 is PTR, followed by the class with its high byte first.
        m.insert(m.end(), {0, 12, static_cast<uint8_t>(rclass >> 8), static_cast<uint8_t>(rclass)});
    }
    return m;
}

TEST(MDnsParseQueriesTest, Cases) {
    const std::string services = "_services._dns-sd._udp.local";
    struct Case {
        const char* what;
        uint16_t flags;
        std::vector<std::pair<std::string, uint16_t>> questions;
        // Names come back with a final dot, whether or not the question was written with one.
        std::vector<std::string> expected;
    } cases[] = {
        {"plain query", 0, {{services, 0x8001}, {"PC1.local", 1}}, {services + ".", "PC1.local."}},
        {"resolver flags still ask", 0x0120, {{services, 1}}, {services + "."}},
        {"a response's service list is passed over", 0x8400, {{services, 1}, {"x.local", 1}}, {"x.local."}},
        {"class 255 stops the datagram", 0, {{"a.local", 255}, {"b.local", 1}}, {}},
        {"class CH stops it after the first", 0, {{"a.local", 1}, {"b.local", 3}, {"c.local", 1}}, {"a.local."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes m = Query(c.flags, c.questions);
        Seen seen;
        size_t n = MDnsParseQueries(m.data(), m.size(), MDnsDatagramInfo{}, Collect, &seen);
        // The returned count covers only the questions handed to the callback: those passed over,
        // or standing after a stop, are not in it.
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(seen.names, c.expected);
    }
    // A malformed name ends the datagram; the questions before it are read.
    Bytes m = Query(0, {{"a.local", 1}});
    // The count in the header is raised so that the parser looks beyond the one good question and
    // meets the appended one, whose name points to offset 255, past the end.
    m[5] = 3;
    m.insert(m.end(), {0xC0, 0xFF, 0, 1, 0, 1});
    Seen seen;
    EXPECT_EQ(MDnsParseQueries(m.data(), m.size(), MDnsDatagramInfo{}, Collect, &seen), 1u);
    // Truncated headers and questions read nothing.
    Bytes shortQ = Query(0, {{"a.local", 1}});
    // Cuts off the class, so the name is complete but its type and class no longer fit.
    shortQ.resize(shortQ.size() - 2);
    EXPECT_EQ(MDnsParseQueries(shortQ.data(), shortQ.size(), MDnsDatagramInfo{}, Collect, &seen), 0u);
    // One byte less than the 12-byte header.
    EXPECT_EQ(MDnsParseQueries(shortQ.data(), 11, MDnsDatagramInfo{}, Collect, &seen), 0u);
}

}  // namespace

namespace {

// The readers' fuzz target over mutated datagrams; in the ASan build any read
// outside a datagram ends it with an error.
// A fixed number of runs; the time given only bounds a hang.
TEST(MDnsFuzzTest, ReadersSurviveMutatedDatagrams) {
    // The program runs as a separate process, so a crash in a reader shows up as a failed exit
    // code and does not end the other tests.
    auto r = testsupport::RunProcess({(testsupport::BinDir() / "mdns_fuzz").string(), "-runs=200000"},
                                     testsupport::Ceiling(std::chrono::seconds(100)));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The closing message is checked as well as the exit code, so a run that ends early with code
    // 0 does not count as passed.
    EXPECT_NE(r.output.find("no crash"), std::string::npos) << r.output;
}

}  // namespace

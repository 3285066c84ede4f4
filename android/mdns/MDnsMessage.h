#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/MulticastUdpSocket.h"

// DNS messages as multicast DNS uses them: the header, questions and the
// records PTR, SRV, A, AAAA and TXT, with name compression. Everything works on
// caller buffers; writers return the position after what they wrote, or none
// when it does not fit.

enum MDnsRecordType : uint16_t {
    MDnsTypeIgnore = 0,
    MDnsTypeA = 1,
    MDnsTypePTR = 12,
    MDnsTypeTXT = 16,
    MDnsTypeAAAA = 28,
    MDnsTypeSRV = 33,
    MDnsTypeANY = 255,
};

enum MDnsEntryType { MDnsEntryQuestion = 0, MDnsEntryAnswer = 1, MDnsEntryAuthority = 2, MDnsEntryAdditional = 3 };

constexpr uint16_t MDnsClassIn = 1;
constexpr uint16_t MDnsUnicastResponse = 0x8000;  // in a question's class
constexpr uint16_t MDnsCacheFlush = 0x8000;       // in a record's class
constexpr uint16_t MDnsResponseFlags = 0x8400;    // response, authoritative answer
constexpr uint16_t MDnsPort = 5353;
constexpr size_t MDnsHeaderSize = 12;
constexpr size_t MDnsMaxLabels = 65;
constexpr size_t MDnsMaxPointers = 16;

// One record to write. Texts are views: whoever builds the record keeps them alive.
struct MDnsRecord {
    std::string_view name;  // owner
    uint16_t type = MDnsTypeIgnore;
    std::string_view ptrName;  // PTR target
    uint16_t srvPriority = 0, srvWeight = 0, srvPort = 0;
    std::string_view srvName;  // SRV target
    sockaddr_in ipv4{};        // A
    sockaddr_in6 ipv6{};       // AAAA
    std::string_view txtKey, txtValue;  // TXT: one "key=value" string
};

// Compression state of one message being written: the last 16 label offsets.
struct MDnsNameTable {
    uint32_t offsets[16] = {};
    size_t count = 0;
    size_t next = 0;
    void Add(size_t offset);
};

// The reference name of the DNS-SD service list query, "_services._dns-sd._udp.local.".
extern const uint8_t MDnsServicesQuery[46];
constexpr size_t MDnsServicesQueryNameOffset = 12;

// One label of a received or written name.
struct MDnsLabel {
    size_t offset = 0;  // of its length byte, after following pointers
    size_t length = 0;  // 0: the end of the name
    bool viaPointer = false;
};

// Writers.
std::optional<size_t> MDnsWriteName(uint8_t* msg, size_t capacity, size_t pos, std::string_view name,
                                    MDnsNameTable& table);
std::optional<size_t> MDnsWriteQuestion(uint8_t* msg, size_t capacity, size_t pos, uint16_t type,
                                        std::string_view name, MDnsNameTable& table);
std::optional<size_t> MDnsWriteRecord(uint8_t* msg, size_t capacity, size_t pos, const MDnsRecord& record,
                                      uint16_t rclass, uint32_t ttl, MDnsNameTable& table);
std::optional<size_t> MDnsWriteTxtRecords(uint8_t* msg, size_t capacity, size_t pos,
                                          const std::vector<MDnsRecord>& records, uint16_t rclass, uint32_t ttl,
                                          MDnsNameTable& table);
size_t MDnsCountRecords(const std::vector<MDnsRecord>& records);

// Whole messages: the announcement/answer/goodbye sent to the group, and the
// answer to a question that asked for a unicast reply. Return the message size.
std::optional<size_t> MDnsBuildMulticast(uint8_t* buf, size_t capacity, uint16_t rclass, const MDnsRecord& answer,
                                         const std::vector<MDnsRecord>& authority,
                                         const std::vector<MDnsRecord>& additional, uint32_t ttl);
std::optional<size_t> MDnsBuildUnicast(uint8_t* buf, size_t capacity, uint16_t queryId, uint16_t questionType,
                                       std::string_view questionName, const MDnsRecord& answer,
                                       const std::vector<MDnsRecord>& authority,
                                       const std::vector<MDnsRecord>& additional);

// Senders: 0 when sent, -1 otherwise (no room, or the send failed).
int MDnsSendMulticast(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, uint16_t rclass,
                      const MDnsRecord& answer, const std::vector<MDnsRecord>& authority,
                      const std::vector<MDnsRecord>& additional, uint32_t ttl);
int MDnsAnnounce(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, const MDnsRecord& answer,
                 const std::vector<MDnsRecord>& authority, const std::vector<MDnsRecord>& additional);
int MDnsAnswerMulticast(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, const MDnsRecord& answer,
                        const std::vector<MDnsRecord>& authority, const std::vector<MDnsRecord>& additional);
int MDnsGoodbye(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, const MDnsRecord& answer,
                const std::vector<MDnsRecord>& authority, const std::vector<MDnsRecord>& additional);
int MDnsAnswerUnicast(const MulticastUdpSocket& sock, const sockaddr* to, socklen_t toLen, uint8_t* buf,
                      size_t capacity, uint16_t queryId, uint16_t questionType, std::string_view questionName,
                      const MDnsRecord& answer, const std::vector<MDnsRecord>& authority,
                      const std::vector<MDnsRecord>& additional);

// Readers. Sizes bound every read; a malformed name makes them fail.
std::optional<MDnsLabel> MDnsNextLabel(const uint8_t* msg, size_t size, size_t offset);
bool MDnsSkipName(const uint8_t* msg, size_t size, size_t& offset);
bool MDnsNamesEqual(const uint8_t* msg, size_t size, size_t& offset, const uint8_t* ref, size_t refSize,
                    size_t& refOffset);
// The name as dotted text ending in "." (not terminated), cut at capacity; its length.
size_t MDnsReadName(const uint8_t* msg, size_t size, size_t& offset, char* text, size_t capacity);

// Where a received datagram came from and the address it was sent to.
struct MDnsDatagramInfo {
    const MulticastUdpSocket* socket = nullptr;
    const sockaddr* from = nullptr;
    socklen_t fromLen = 0;
    const sockaddr* to = nullptr;  // the group or a unicast address; family 0 when unknown
};

// Called for each question; a result other than 0 stops reading the datagram.
using MDnsQuestionHandler = int (*)(const MDnsDatagramInfo& info, MDnsEntryType entry, uint16_t queryId,
                                    uint16_t rtype, uint16_t rclass, uint32_t ttl, const uint8_t* data, size_t size,
                                    size_t nameOffset, size_t nameLength, void* user);

// Passes the questions of one datagram to the handler; the number passed.
size_t MDnsParseQueries(const uint8_t* data, size_t size, const MDnsDatagramInfo& info,
                        MDnsQuestionHandler handler, void* user);
// Reads one datagram from the socket and parses it as above; 0 when nothing was read.
size_t MDnsReceiveQueries(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity,
                          MDnsQuestionHandler handler, void* user);

// Big-endian helpers.
inline uint16_t MDnsRead16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t MDnsRead32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

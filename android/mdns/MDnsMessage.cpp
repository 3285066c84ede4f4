/*
 * Writes and reads multicast DNS messages in buffers the caller supplies. On the way out, the
 * builders write a header, an optional question and then the record sections, threading a position
 * through each writer; an empty result means the message was refused, and the bytes already
 * written are to be dropped. One name table per message carries the label offsets that let later
 * names point back at earlier ones, so the writers must run in message order. On the way in, a
 * single label reader does the bounds checks and pointer jumps, and the skip, compare and text
 * functions are loops over it. The query parser uses these to hand the questions to a callback.
 */
#include "android/mdns/MDnsMessage.h"

#include <arpa/inet.h>

#include <cstring>

// MDnsParseQueries passes the whole array as the reference message and starts at
// MDnsServicesQueryNameOffset, so the name has to stay at that offset.
const uint8_t MDnsServicesQuery[46] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x09, '_', 's', 'e', 'r', 'v', 'i', 'c', 'e', 's',
    0x07, '_', 'd', 'n', 's', '-', 's', 'd',
    0x04, '_', 'u', 'd', 'p',
    0x05, 'l', 'o', 'c', 'a', 'l', 0x00,
    0x00, 0x0C, 0x80, 0x01,
};

namespace {

// Stores the high byte first, as DNS requires: port 5353 (0x14E9) becomes 14 E9. There is no
// bounds check here, so callers test the room before they call.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// DNS names compare without regard to ASCII case. Bytes outside A to Z, including those of UTF-8
// text, come back unchanged.
uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// Splits a name into its labels; a final "." is ignored. Empty labels and
// labels over 63 bytes cannot be written (their length byte would read as the
// end of the name or as a pointer), so such names are refused.
bool SplitLabels(std::string_view name, std::vector<std::string_view>& labels) {
    labels.clear();
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    // The root name has no labels. It is still valid, and MDnsWriteName then writes only the zero
    // end byte.
    if (name.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        // The labels are views into the name's own text, so they last only as long as that text.
        std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63) return false;
        labels.push_back(label);
        // At most 64 labels pass. With the end label that makes 65, which is as many as the
        // readers walk before they give up.
        if (dot == std::string_view::npos) return labels.size() < MDnsMaxLabels;
        start = dot + 1;
    }
}

// True when the name stored at offset (within the written bytes) is exactly
// the given labels: every label equal, then the end of the stored name.
bool StoredNameIs(const uint8_t* msg, size_t written, size_t offset, const std::vector<std::string_view>& labels,
                  size_t first) {
    // The walk is bounded by the written bytes, so the name now being written, which has no end
    // byte yet, can never match. Writing "a.a" therefore does not make the second label point at
    // the first.
    size_t cur = offset;
    for (size_t i = first; i < labels.size(); ++i) {
        auto lab = MDnsNextLabel(msg, written, cur);
        // The comparison is exact, case included. Names that differ only in case are written out
        // separately, which costs a few bytes but keeps their spelling.
        if (!lab || lab->length != labels[i].size() ||
            std::memcmp(msg + lab->offset + 1, labels[i].data(), lab->length) != 0)
            return false;
        cur = lab->offset + 1 + lab->length;
    }
    auto end = MDnsNextLabel(msg, written, cur);
    return end && end->length == 0;
}

std::optional<size_t> WriteHeader(uint8_t* buf, size_t capacity, uint16_t id, uint16_t questions,
                                  const std::vector<MDnsRecord>& authority,
                                  const std::vector<MDnsRecord>& additional) {
    // Refuses small buffers before anything is written; the 12 header bytes below need no check of
    // their own.
    if (capacity < 48) return std::nullopt;
    Put16(buf, id);
    Put16(buf + 2, MDnsResponseFlags);
    Put16(buf + 4, questions);
    // The answer count is fixed at one because the builders take a single answer record.
    Put16(buf + 6, 1);
    // The counts must agree with what WriteSections emits. Both treat the TXT entries of a list as
    // one record, so a list of one PTR and two TXT entries counts as 2.
    Put16(buf + 8, static_cast<uint16_t>(MDnsCountRecords(authority)));
    Put16(buf + 10, static_cast<uint16_t>(MDnsCountRecords(additional)));
    return MDnsHeaderSize;
}

std::optional<size_t> WriteSections(uint8_t* buf, size_t capacity, size_t pos, const MDnsRecord& answer,
                                    const std::vector<MDnsRecord>& authority,
                                    const std::vector<MDnsRecord>& additional, uint16_t rclass, uint32_t ttl,
                                    MDnsNameTable& table) {
    std::optional<size_t> at = MDnsWriteRecord(buf, capacity, pos, answer, rclass, ttl, table);
    // The order of the lists is the order of the counts in the header; a reader assigns records to
    // sections by counting alone.
    for (const auto* list : {&authority, &additional}) {
        for (const MDnsRecord& r : *list) {
            if (!at) return std::nullopt;
            // TXT entries are left out here and follow as one merged record after the others of
            // the same list, so they stay within their section.
            if (r.type != MDnsTypeTXT) at = MDnsWriteRecord(buf, capacity, *at, r, rclass, ttl, table);
        }
        if (!at) return std::nullopt;
        at = MDnsWriteTxtRecords(buf, capacity, *at, *list, rclass, ttl, table);
    }
    return at;
}

}  // namespace

void MDnsNameTable::Add(size_t offset) {
    if (offset >= 0x4000) return;  // beyond what a 14-bit pointer reaches
    // A ring of 16: once it is full, the newest offset replaces the oldest. Losing an entry only
    // costs compression, not correctness.
    offsets[next] = static_cast<uint32_t>(offset);
    next = (next + 1) % 16;
    if (count < 16) ++count;
}

// Writes a name label by label, and before each label looks for an earlier name equal to the whole
// rest. With "_http._tcp.local" written at 12, its labels start at 12, 18 and 23;
// "_ipp._tcp.local" then becomes the 5 bytes of "_ipp" and a pointer to 18 (C0 12), 7 bytes in
// all.
std::optional<size_t> MDnsWriteName(uint8_t* msg, size_t capacity, size_t pos, std::string_view name,
                                    MDnsNameTable& table) {
    std::vector<std::string_view> labels;
    // A position past the capacity is refused first, because the unsigned subtractions below would
    // wrap around.
    if (pos > capacity || !SplitLabels(name, labels)) return std::nullopt;
    for (size_t i = 0; i < labels.size(); ++i) {
        // Only bytes already written can be a compression target.
        for (size_t s = 0; s < table.count; ++s) {
            size_t stored = table.offsets[s];
            if (stored >= pos || !StoredNameIs(msg, pos, stored, labels, i)) continue;
            if (capacity - pos < 2) return std::nullopt;
            // The two top bits mark a pointer and the other 14 hold the offset. Add keeps out
            // offsets that would spill into the mark.
            Put16(msg + pos, static_cast<uint16_t>(0xC000 | stored));
            // A pointer ends the name, so no zero byte follows it.
            return pos + 2;
        }
        const std::string_view label = labels[i];
        // Asks for the length byte, the text and one byte more, since at least the end byte must
        // still follow. "local" needs 7 free bytes.
        if (capacity - pos <= label.size() + 1) return std::nullopt;
        msg[pos] = static_cast<uint8_t>(label.size());
        std::memcpy(msg + pos + 1, label.data(), label.size());
        // Recorded even if the name later fails to fit, so the table is of no use after a failure.
        table.Add(pos);
        pos += label.size() + 1;
    }
    if (capacity - pos < 1) return std::nullopt;
    msg[pos] = 0;
    return pos + 1;
}

std::optional<size_t> MDnsWriteQuestion(uint8_t* msg, size_t capacity, size_t pos, uint16_t type,
                                        std::string_view name, MDnsNameTable& table) {
    std::optional<size_t> at = MDnsWriteName(msg, capacity, pos, name, table);
    if (!at || capacity - *at < 4) return std::nullopt;
    Put16(msg + *at, type);
    // The top bit of the class asks for a unicast reply; the field is written as 80 01.
    Put16(msg + *at + 2, MDnsUnicastResponse | MDnsClassIn);
    return *at + 4;
}

// Writes the owner name, ten bytes of fixed fields and the data for the type. A TXT record is
// passed over with the position unchanged, as its strings have to be merged by
// MDnsWriteTxtRecords.
std::optional<size_t> MDnsWriteRecord(uint8_t* msg, size_t capacity, size_t pos, const MDnsRecord& record,
                                      uint16_t rclass, uint32_t ttl, MDnsNameTable& table) {
    if (record.type == MDnsTypeTXT) return pos;
    std::optional<size_t> at = MDnsWriteName(msg, capacity, pos, record.name, table);
    // The ten bytes are type 2, class 2, TTL 4 and data length 2.
    if (!at || capacity - *at < 10) return std::nullopt;
    size_t p = *at;
    Put16(msg + p, record.type);
    Put16(msg + p + 2, rclass);
    Put32(msg + p + 4, ttl);
    // The data length is filled in at the end, because the size of a compressed name is not known
    // until it has been written.
    const size_t lengthAt = p + 8;
    p += 10;
    switch (record.type) {
        case MDnsTypeA:
            if (capacity - p < 4) return std::nullopt;
            // The socket address already holds the bytes in network order, so they are copied
            // without a swap.
            std::memcpy(msg + p, &record.ipv4.sin_addr.s_addr, 4);
            p += 4;
            break;
        case MDnsTypeAAAA:
            if (capacity - p < 16) return std::nullopt;
            std::memcpy(msg + p, record.ipv6.sin6_addr.s6_addr, 16);
            p += 16;
            break;
        case MDnsTypeSRV:
            // Priority, weight and port take 6 bytes, and the target name needs at least one more.
            if (capacity - p <= 6) return std::nullopt;
            Put16(msg + p, record.srvPriority);
            Put16(msg + p + 2, record.srvWeight);
            Put16(msg + p + 4, record.srvPort);
            at = MDnsWriteName(msg, capacity, p + 6, record.srvName, table);
            if (!at) return std::nullopt;
            p = *at;
            break;
        case MDnsTypePTR:
            at = MDnsWriteName(msg, capacity, p, record.ptrName, table);
            if (!at) return std::nullopt;
            p = *at;
            break;
        default:
            break;
    }
    // The length excludes its own two bytes. An A record gives 4; an SRV record whose target
    // shrank to a pointer gives 6 + 2 = 8.
    Put16(msg + lengthAt, static_cast<uint16_t>(p - lengthAt - 2));
    return p;
}

// Merges the TXT entries of a list into one record, each entry becoming one string of its data.
// The owner name is taken from the first entry and the names of the others are not looked at.
// Without a TXT entry nothing is written and the position comes back as it was.
std::optional<size_t> MDnsWriteTxtRecords(uint8_t* msg, size_t capacity, size_t pos,
                                          const std::vector<MDnsRecord>& records, uint16_t rclass, uint32_t ttl,
                                          MDnsNameTable& table) {
    const MDnsRecord* first = nullptr;
    for (const MDnsRecord& r : records) {
        if (r.type == MDnsTypeTXT) {
            first = &r;
            break;
        }
    }
    if (!first) return pos;
    std::optional<size_t> at = MDnsWriteName(msg, capacity, pos, first->name, table);
    if (!at || capacity - *at < 10) return std::nullopt;
    size_t p = *at;
    Put16(msg + p, MDnsTypeTXT);
    Put16(msg + p + 2, rclass);
    Put32(msg + p + 4, ttl);
    const size_t lengthAt = p + 8;
    p += 10;
    for (const MDnsRecord& r : records) {
        if (r.type != MDnsTypeTXT) continue;
        // The extra byte is the "=". Key "path" with value "/" gives 6, stored as 06 followed by
        // "path=/".
        const size_t s = r.txtKey.size() + r.txtValue.size() + 1;
        // The string needs s + 1 bytes with its length byte, hence the test for equality too.
        // Above 255 the length would not fit that byte.
        if (s >= capacity - p || s > 255) return std::nullopt;
        msg[p++] = static_cast<uint8_t>(s);
        std::memcpy(msg + p, r.txtKey.data(), r.txtKey.size());
        p += r.txtKey.size();
        msg[p++] = '=';
        std::memcpy(msg + p, r.txtValue.data(), r.txtValue.size());
        p += r.txtValue.size();
    }
    Put16(msg + lengthAt, static_cast<uint16_t>(p - lengthAt - 2));
    return p;
}

// Counts records as they appear in the message, with all TXT entries together as one. A change to
// the merging in WriteSections must be made here as well.
size_t MDnsCountRecords(const std::vector<MDnsRecord>& records) {
    size_t n = 0;
    bool txt = false;
    for (const MDnsRecord& r : records) {
        if (r.type == MDnsTypeTXT) txt = true;
        else ++n;
    }
    return n + (txt ? 1 : 0);
}

std::optional<size_t> MDnsBuildMulticast(uint8_t* buf, size_t capacity, uint16_t rclass, const MDnsRecord& answer,
                                         const std::vector<MDnsRecord>& authority,
                                         const std::vector<MDnsRecord>& additional, uint32_t ttl) {
    std::optional<size_t> at = WriteHeader(buf, capacity, 0, 0, authority, additional);
    if (!at) return std::nullopt;
    // Offsets count from the start of the message, so each message needs a fresh table.
    MDnsNameTable table;
    return WriteSections(buf, capacity, *at, answer, authority, additional, rclass, ttl, table);
}

std::optional<size_t> MDnsBuildUnicast(uint8_t* buf, size_t capacity, uint16_t queryId, uint16_t questionType,
                                       std::string_view questionName, const MDnsRecord& answer,
                                       const std::vector<MDnsRecord>& authority,
                                       const std::vector<MDnsRecord>& additional) {
    std::optional<size_t> at = WriteHeader(buf, capacity, queryId, 1, authority, additional);
    if (!at) return std::nullopt;
    MDnsNameTable table;
    // The question goes through the same table as the records, so an answer owned by the name just
    // asked for can shrink to a two-byte pointer.
    at = MDnsWriteQuestion(buf, capacity, *at, questionType, questionName, table);
    if (!at) return std::nullopt;
    // A direct reply repeats the query's id and question, and its records carry the cache-flush
    // bit and a lifetime of 10 seconds.
    return WriteSections(buf, capacity, *at, answer, authority, additional, MDnsCacheFlush | MDnsClassIn, 10, table);
}

int MDnsSendMulticast(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, uint16_t rclass,
                      const MDnsRecord& answer, const std::vector<MDnsRecord>& authority,
                      const std::vector<MDnsRecord>& additional, uint32_t ttl) {
    std::optional<size_t> size = MDnsBuildMulticast(buf, capacity, rclass, answer, authority, additional, ttl);
    // A message that could not be built and a closed socket give the same result; callers cannot
    // tell them apart.
    if (!size || !sock.IsOpen()) return -1;
    long sent;
    if (sock.Family() == AF_INET6) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(MDnsPort);
        inet_pton(AF_INET6, "ff02::fb", &to.sin6_addr);
        // ff02::fb is a link-local group that exists on every interface, so the scope id has to
        // say which one to send on.
        to.sin6_scope_id = sock.IfIndex();
        sent = sock.SendTo(buf, *size, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(MDnsPort);
        inet_pton(AF_INET, "224.0.0.251", &to.sin_addr);
        sent = sock.SendTo(buf, *size, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    return sent < 0 ? -1 : 0;
}

// Sends the records unasked, with a lifetime of 60 seconds. The class has no cache-flush bit, so
// receivers do not take these records as replacing others of the same name.
int MDnsAnnounce(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, const MDnsRecord& answer,
                 const std::vector<MDnsRecord>& authority, const std::vector<MDnsRecord>& additional) {
    return MDnsSendMulticast(sock, buf, capacity, MDnsClassIn, answer, authority, additional, 60);
}

int MDnsAnswerMulticast(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, const MDnsRecord& answer,
                        const std::vector<MDnsRecord>& authority, const std::vector<MDnsRecord>& additional) {
    return MDnsSendMulticast(sock, buf, capacity, MDnsClassIn, answer, authority, additional, 60);
}

// A lifetime of 0 tells receivers that the records are no longer valid. Pass the same records as
// were announced, since caches match them by name, type, class and data.
int MDnsGoodbye(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity, const MDnsRecord& answer,
                const std::vector<MDnsRecord>& authority, const std::vector<MDnsRecord>& additional) {
    return MDnsSendMulticast(sock, buf, capacity, MDnsClassIn, answer, authority, additional, 0);
}

// The id, type and name should be those of the question being answered, as they are copied into
// the reply for the asker to match.
int MDnsAnswerUnicast(const MulticastUdpSocket& sock, const sockaddr* to, socklen_t toLen, uint8_t* buf,
                      size_t capacity, uint16_t queryId, uint16_t questionType, std::string_view questionName,
                      const MDnsRecord& answer, const std::vector<MDnsRecord>& authority,
                      const std::vector<MDnsRecord>& additional) {
    std::optional<size_t> size =
        MDnsBuildUnicast(buf, capacity, queryId, questionType, questionName, answer, authority, additional);
    if (!size) return -1;
    return sock.SendTo(buf, *size, to, toLen) < 0 ? -1 : 0;
}

// Finds the label at an offset, following pointers until it meets a length byte or the end byte.
// The returned offset is where the label really lies, which may be far from the offset passed in.
std::optional<MDnsLabel> MDnsNextLabel(const uint8_t* msg, size_t size, size_t offset) {
    MDnsLabel label;
    for (size_t pointers = 0;; ++pointers) {
        if (offset >= size) return std::nullopt;
        const uint8_t b = msg[offset];
        if (b >= 0xC0) {
            // Up to 16 jumps are followed and the next one fails, which ends chains such as a
            // pointer to itself.
            if (pointers >= MDnsMaxPointers || offset + 2 > size) return std::nullopt;
            // Drops the two mark bits: C0 12 reads as 0xC012 and leads to offset 18.
            const size_t target = MDnsRead16(msg + offset) & 0x3FFF;
            if (target >= size) return std::nullopt;
            offset = target;
            label.viaPointer = true;
            continue;
        }
        if (b == 0) {
            label.offset = offset;
            label.length = 0;
            return label;
        }
        // The length byte and the whole text must lie inside the message, so callers may read the
        // label without another check.
        if (offset + b + 1 > size) return std::nullopt;
        label.offset = offset;
        label.length = b;
        return label;
    }
}

namespace {

// Walks a name label by label; calls visit(label) for each (the end label too)
// and returns the offset just past the name in the original byte sequence.
template <typename Visit>
std::optional<size_t> WalkName(const uint8_t* msg, size_t size, size_t offset, Visit&& visit) {
    std::optional<size_t> end;
    size_t cur = offset;
    // This bound also ends loops that the pointer limit misses. A label followed by a pointer back
    // to it uses only one jump per call, but the labels run out after 65.
    for (size_t n = 0; n < MDnsMaxLabels; ++n) {
        auto lab = MDnsNextLabel(msg, size, cur);
        if (!lab) return std::nullopt;
        // In place, the name ends with its first pointer, whatever lies behind it. A 5-byte label
        // at 40 with a pointer at 45 ends at 47; later jumps must not move that.
        if (lab->viaPointer && !end) end = cur + 2;
        if (!visit(*lab)) return std::nullopt;
        if (lab->length == 0) return end ? *end : lab->offset + 1;
        cur = lab->offset + 1 + lab->length;
    }
    return std::nullopt;
}

}  // namespace

// The offset moves only on success, to the first byte after the name.
bool MDnsSkipName(const uint8_t* msg, size_t size, size_t& offset) {
    auto end = WalkName(msg, size, offset, [](const MDnsLabel&) { return true; });
    if (!end) return false;
    offset = *end;
    return true;
}

// Compares two names that may be compressed differently and sit in different buffers. Both offsets
// move past their names only when the names match; otherwise they stay, so the caller can try
// again from the same place.
bool MDnsNamesEqual(const uint8_t* msg, size_t size, size_t& offset, const uint8_t* ref, size_t refSize,
                    size_t& refOffset) {
    size_t a = offset, b = refOffset;
    std::optional<size_t> endA, endB;
    for (size_t n = 0; n < MDnsMaxLabels; ++n) {
        auto la = MDnsNextLabel(msg, size, a);
        auto lb = MDnsNextLabel(ref, refSize, b);
        // Equal lengths also mean that both names end together, so one that is merely the
        // beginning of the other does not match.
        if (!la || !lb || la->length != lb->length) return false;
        // Starts at 1 to step over the length byte.
        for (size_t i = 1; i <= la->length; ++i) {
            if (Lower(msg[la->offset + i]) != Lower(ref[lb->offset + i])) return false;
        }
        if (la->viaPointer && !endA) endA = a + 2;
        if (lb->viaPointer && !endB) endB = b + 2;
        if (la->length == 0) {
            offset = endA ? *endA : la->offset + 1;
            refOffset = endB ? *endB : lb->offset + 1;
            return true;
        }
        a = la->offset + 1 + la->length;
        b = lb->offset + 1 + lb->length;
    }
    return false;
}

size_t MDnsReadName(const uint8_t* msg, size_t size, size_t& offset, char* text, size_t capacity) {
    size_t written = 0;
    auto end = WalkName(msg, size, offset, [&](const MDnsLabel& lab) {
        if (lab.length == 0) return true;
        // When the buffer is full this is 0, yet the walk goes on, so the offset still ends up
        // behind the whole name.
        size_t n = std::min(lab.length, capacity - written);
        std::memcpy(text + written, msg + lab.offset + 1, n);
        written += n;
        if (written < capacity) text[written++] = '.';
        return true;
    });
    // For a malformed name the offset stays put, but the text read so far is still returned.
    // Callers that must tell the difference check with MDnsSkipName first.
    if (end) offset = *end;
    return written;
}

// Reads the questions in order and stops at the first malformed one or one of another class; those
// already passed still count.
size_t MDnsParseQueries(const uint8_t* data, size_t size, const MDnsDatagramInfo& info,
                        MDnsQuestionHandler handler, void* user) {
    if (size < MDnsHeaderSize) return 0;
    const uint16_t id = MDnsRead16(data);
    const uint16_t flags = MDnsRead16(data + 2);
    const uint16_t questions = MDnsRead16(data + 4);
    size_t offset = MDnsHeaderSize;
    size_t passed = 0;
    for (uint16_t q = 0; q < questions; ++q) {
        const size_t nameOffset = offset;
        // Set anew for each question, because a match moves it to the end of the reference name.
        size_t refOffset = MDnsServicesQueryNameOffset;
        const bool services =
            MDnsNamesEqual(data, size, offset, MDnsServicesQuery, sizeof MDnsServicesQuery, refOffset);
        if (!services) {
            offset = nameOffset;
            if (!MDnsSkipName(data, size, offset)) break;
        }
        const size_t nameLength = offset - nameOffset;
        // The name functions leave the offset within the size, so this subtraction cannot wrap.
        if (size - offset < 4) break;
        const uint16_t rtype = MDnsRead16(data + offset);
        const uint16_t rclass = MDnsRead16(data + offset + 2);
        offset += 4;
        // The top bit only asks for a unicast reply, so it is masked for this test. The handler
        // gets the class with the bit still in it.
        if ((rclass & 0x7FFF) != MDnsClassIn) break;
        // Another responder's answer to the service list is no question for us.
        // Only the response bit tells: queries from ordinary resolvers carry
        // other flags (recursion desired, authentic data) and are still asked.
        if (services && (flags & 0x8000) != 0) continue;
        // Counted before the call, so a question at which the handler stops is included.
        ++passed;
        // The name length is the space taken in place, just 2 for a lone pointer, so the handler
        // gets the whole datagram to resolve it. The TTL is 0 because questions have none.
        if (handler(info, MDnsEntryQuestion, id, rtype, rclass, 0, data, size, nameOffset, nameLength, user) != 0)
            break;
    }
    return passed;
}

size_t MDnsReceiveQueries(const MulticastUdpSocket& sock, uint8_t* buf, size_t capacity,
                          MDnsQuestionHandler handler, void* user) {
    // Zeroed so that the destination has family 0 unless the socket fills it in.
    sockaddr_storage from{}, to{};
    socklen_t fromLen = sizeof from;
    long n = sock.Receive(buf, capacity, from, fromLen, to);
    if (n <= 0) return 0;
    MDnsDatagramInfo info;
    info.socket = &sock;
    // These addresses live on this stack frame. A handler that wants to reply later must copy
    // them.
    info.from = reinterpret_cast<const sockaddr*>(&from);
    info.fromLen = fromLen;
    info.to = reinterpret_cast<const sockaddr*>(&to);
    return MDnsParseQueries(buf, static_cast<size_t>(n), info, handler, user);
}

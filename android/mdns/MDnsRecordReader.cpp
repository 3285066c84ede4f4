/*
 * Turns a received DNS message into owned strings and vectors, so the result does not depend on
 * the receive buffer. MDnsParseMessage walks the header, questions and record sections with one
 * running offset and calls the parser for each known record type. Those parsers take the position
 * and length of the record data and check them against the message themselves. A failure in any
 * part rejects the whole message.
 */
#include "android/mdns/MDnsRecordReader.h"

#include <arpa/inet.h>

namespace {

// The dotted text of a name, with the offset moved past it. The offset stays unchanged when the
// name is malformed.
std::optional<std::string> ReadNameText(const uint8_t* msg, size_t size, size_t& offset) {
    size_t probe = offset;
    // This trial run is needed because MDnsReadName returns partial text for a broken name and
    // does not report the failure.
    if (!MDnsSkipName(msg, size, probe)) return std::nullopt;
    char text[1024];
    // Text beyond 1024 bytes is cut, but the offset still passes the entire name.
    size_t len = MDnsReadName(msg, size, offset, text, sizeof text);
    return std::string(text, len);
}

}  // namespace

// MDnsParseMessage stores questions in their own list, so for its results this gives 0 for
// MDnsEntryQuestion.
size_t MDnsParsedMessage::Count(MDnsEntryType section) const {
    size_t n = 0;
    for (const auto& r : records) n += r.section == section;
    return n;
}

std::optional<std::string> MDnsRecordParsePtr(const uint8_t* msg, size_t size, size_t offset, size_t length) {
    if (length == 0 || offset + length > size) return std::nullopt;
    // The name is read against the whole message and not just the record data, since a pointer may
    // lead back to earlier bytes.
    return ReadNameText(msg, size, offset);
}

bool MDnsRecordParseSrv(const uint8_t* msg, size_t size, size_t offset, size_t length, MDnsParsedRecord& out) {
    // Three 16-bit numbers take 6 bytes and the shortest name one more.
    if (length < 7 || offset + length > size) return false;
    out.priority = MDnsRead16(msg + offset);
    out.weight = MDnsRead16(msg + offset + 2);
    out.port = MDnsRead16(msg + offset + 4);
    size_t at = offset + 6;
    auto name = ReadNameText(msg, size, at);
    // The three numbers are already stored by now, so the output must not be used after a false
    // result.
    if (!name) return false;
    out.target = *name;
    return true;
}

std::optional<std::string> MDnsRecordParseA(const uint8_t* msg, size_t size, size_t offset, size_t length) {
    // An IPv4 address is exactly 4 bytes, so any other length counts as malformed.
    if (length != 4 || offset + length > size) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET, msg + offset, text, sizeof text));
}

std::optional<std::string> MDnsRecordParseAAAA(const uint8_t* msg, size_t size, size_t offset, size_t length) {
    if (length != 16 || offset + length > size) return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET6, msg + offset, text, sizeof text));
}

// Splits the data into its length-prefixed strings: 06 followed by "path=/" gives one string of 6
// characters. Keys and values are not separated, empty strings are kept, and data of length 0
// gives an empty list.
std::optional<std::vector<std::string>> MDnsRecordParseTxt(const uint8_t* msg, size_t size, size_t offset,
                                                           size_t length) {
    if (offset + length > size) return std::nullopt;
    std::vector<std::string> out;
    size_t p = offset, end = offset + length;
    while (p < end) {
        size_t n = msg[p++];
        // A string may not run past its own record, even if the message has more bytes.
        if (p + n > end) return std::nullopt;
        out.emplace_back(reinterpret_cast<const char*>(msg + p), n);
        p += n;
    }
    return out;
}

std::optional<MDnsParsedMessage> MDnsParseMessage(const uint8_t* msg, size_t size) {
    if (size < MDnsHeaderSize) return std::nullopt;
    MDnsParsedMessage m;
    m.id = MDnsRead16(msg);
    m.flags = MDnsRead16(msg + 2);
    // Indexed by section number: questions, answers, authority, additional. The loop below relies
    // on this matching MDnsEntryType.
    const uint16_t counts[4] = {MDnsRead16(msg + 4), MDnsRead16(msg + 6), MDnsRead16(msg + 8),
                                MDnsRead16(msg + 10)};
    size_t offset = MDnsHeaderSize;
    for (uint16_t i = 0; i < counts[0]; ++i) {
        MDnsParsedQuestion q;
        auto name = ReadNameText(msg, size, offset);
        // Type and class need 4 bytes. A count larger than the questions present ends here as a
        // failure.
        if (!name || size - offset < 4) return std::nullopt;
        q.name = *name;
        q.type = MDnsRead16(msg + offset);
        q.rclass = MDnsRead16(msg + offset + 2);
        offset += 4;
        m.questions.push_back(std::move(q));
    }
    for (int section = 1; section <= 3; ++section) {
        for (uint16_t i = 0; i < counts[section]; ++i) {
            MDnsParsedRecord r;
            r.section = static_cast<MDnsEntryType>(section);
            auto name = ReadNameText(msg, size, offset);
            if (!name || size - offset < 10) return std::nullopt;
            r.name = *name;
            r.type = MDnsRead16(msg + offset);
            r.rclass = MDnsRead16(msg + offset + 2);
            r.ttl = MDnsRead32(msg + offset + 4);
            const size_t length = MDnsRead16(msg + offset + 8);
            offset += 10;
            // Checked for unknown types as well, so the offset stays within the message and the
            // subtractions cannot wrap.
            if (length > size - offset) return std::nullopt;
            bool ok = true;
            switch (r.type) {
                case MDnsTypePTR: {
                    auto t = MDnsRecordParsePtr(msg, size, offset, length);
                    ok = t.has_value();
                    if (ok) r.target = *t;
                    break;
                }
                case MDnsTypeSRV:
                    ok = MDnsRecordParseSrv(msg, size, offset, length, r);
                    break;
                case MDnsTypeA:
                case MDnsTypeAAAA: {
                    auto t = r.type == MDnsTypeA ? MDnsRecordParseA(msg, size, offset, length)
                                                 : MDnsRecordParseAAAA(msg, size, offset, length);
                    ok = t.has_value();
                    if (ok) r.address = *t;
                    break;
                }
                case MDnsTypeTXT: {
                    auto t = MDnsRecordParseTxt(msg, size, offset, length);
                    ok = t.has_value();
                    if (ok) r.strings = std::move(*t);
                    break;
                }
                // Records of other types are kept with name, type, class and TTL, but without
                // their data.
                default:
                    break;
            }
            if (!ok) return std::nullopt;
            // Advances by the stated length and not by what the parser read, so the next record is
            // found even after a type that is not decoded.
            offset += length;
            m.records.push_back(std::move(r));
        }
    }
    return m;
}

#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "android/mdns/MDnsMessage.h"

// The reading side for whole messages: header, questions and every record
// section with the data of PTR, SRV, A, AAAA and TXT records decoded. The
// responder itself reads only questions; this serves clients and checks.

struct MDnsParsedQuestion {
    std::string name;  // dotted, ending in "."
    uint16_t type = 0;
    uint16_t rclass = 0;
};

struct MDnsParsedRecord {
    MDnsEntryType section = MDnsEntryAnswer;
    std::string name;
    uint16_t type = 0;
    uint16_t rclass = 0;
    uint32_t ttl = 0;
    std::string target;                  // PTR, SRV
    uint16_t priority = 0, weight = 0, port = 0;  // SRV
    std::string address;                 // A, AAAA as text
    std::vector<std::string> strings;    // TXT
};

struct MDnsParsedMessage {
    uint16_t id = 0;
    uint16_t flags = 0;
    std::vector<MDnsParsedQuestion> questions;
    std::vector<MDnsParsedRecord> records;  // answers, then authority, then additional
    size_t Count(MDnsEntryType section) const;
};

// Record data readers: the data lies at [offset, offset + length) of the message.
std::optional<std::string> MDnsRecordParsePtr(const uint8_t* msg, size_t size, size_t offset, size_t length);
bool MDnsRecordParseSrv(const uint8_t* msg, size_t size, size_t offset, size_t length, MDnsParsedRecord& out);
std::optional<std::string> MDnsRecordParseA(const uint8_t* msg, size_t size, size_t offset, size_t length);
std::optional<std::string> MDnsRecordParseAAAA(const uint8_t* msg, size_t size, size_t offset, size_t length);
std::optional<std::vector<std::string>> MDnsRecordParseTxt(const uint8_t* msg, size_t size, size_t offset,
                                                           size_t length);

// Reads a whole message; none when any part is malformed or truncated.
std::optional<MDnsParsedMessage> MDnsParseMessage(const uint8_t* msg, size_t size);

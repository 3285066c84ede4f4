// Fuzz target for the DNS readers: every datagram the responder may receive
// goes through the question parser, and the whole-message reader and the name
// readers must stay within the bytes they are given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "android/mdns/MDnsMessage.h"
#include "android/mdns/MDnsRecordReader.h"

namespace {

int ReadEveryName(const MDnsDatagramInfo&, MDnsEntryType, uint16_t, uint16_t, uint16_t, uint32_t, const uint8_t* data,
                  size_t size, size_t nameOffset, size_t, void*) {
    char text[256];
    size_t offset = nameOffset;
    size_t n = MDnsReadName(data, size, offset, text, sizeof text);
    return n > sizeof text ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that any read past it is caught.
    std::vector<uint8_t> msg(data, data + size);
    MDnsParseQueries(msg.data(), msg.size(), MDnsDatagramInfo{}, ReadEveryName, nullptr);
    MDnsParseMessage(msg.data(), msg.size());
    for (size_t start = 0; start < msg.size() && start < 64; ++start) {
        size_t a = start, b = MDnsServicesQueryNameOffset;
        MDnsNamesEqual(msg.data(), msg.size(), a, MDnsServicesQuery, sizeof MDnsServicesQuery, b);
        size_t c = start;
        MDnsSkipName(msg.data(), msg.size(), c);
        char text[64];
        size_t d = start;
        MDnsReadName(msg.data(), msg.size(), d, text, sizeof text);
    }
    return 0;
}

/*
 * Builds the phone's outgoing byte sequences and measures the control messages coming back. The
 * header, packet and device message builders append fields to a fresh buffer through the
 * big-endian Put helpers, so field order in the code is byte order on the wire. Sizing and
 * splitting work on bytes the caller has already gathered. No state is kept between calls.
 */
#include "PhoneWire.h"

#include <cstdio>

namespace phonepeer {

void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutU64(Bytes& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

namespace {
// Copies at most 63 bytes, so the last of the 64 stays NUL even for a longer name.
Bytes DeviceName(const std::string& name) {
    Bytes out(64, 0);
    for (size_t i = 0; i < name.size() && i < 63; ++i) out[i] = static_cast<uint8_t>(name[i]);
    return out;
}

// The casts come before the shifts because a plain uint8_t promotes to int, where a top byte of
// 0x80 or more would not fit after << 24.
uint32_t U32At(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
}  // namespace

Bytes ScrcpyVideoHeader(const std::string& deviceName, uint32_t codec, uint32_t width, uint32_t height) {
    Bytes out = DeviceName(deviceName);
    PutU32(out, codec);
    PutU32(out, width);
    PutU32(out, height);
    return out;
}

Bytes CompanionVideoHeader(const std::string& deviceName, uint16_t width, uint16_t height) {
    Bytes out = DeviceName(deviceName);
    PutU16(out, width);
    PutU16(out, height);
    return out;
}

Bytes ScrcpyAudioHeader(uint32_t codec) {
    Bytes out;
    PutU32(out, codec);
    return out;
}

Bytes CompanionAudioHeader(uint64_t sampleRate, uint8_t channels, uint8_t magic) {
    Bytes out{magic, 0};
    PutU64(out, sampleRate);
    out.push_back(channels);
    out.push_back(0);
    return out;
}

// The size is the caller's claim, not tied to a payload, so a header can announce more than is
// ever sent.
Bytes PacketHeader(uint64_t ptsAndFlags, uint32_t size) {
    Bytes out;
    PutU64(out, ptsAndFlags);
    PutU32(out, size);
    return out;
}

Bytes Packet(uint64_t ptsAndFlags, const Bytes& payload) {
    Bytes out = PacketHeader(ptsAndFlags, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The length counts bytes, not characters.
Bytes ClipboardMsg(const std::string& text) {
    Bytes out{0};
    PutU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes AckClipboardMsg(uint64_t sequence) {
    Bytes out{1};
    PutU64(out, sequence);
    return out;
}

Bytes UhidOutputMsg(uint16_t id, const Bytes& report) {
    Bytes out{2};
    PutU16(out, id);
    PutU16(out, static_cast<uint16_t>(report.size()));
    out.insert(out.end(), report.begin(), report.end());
    return out;
}

// Bytes beyond the first message are ignored, so the result also tells where the next one begins.
long ControlMessageSize(const uint8_t* b, size_t n) {
    if (n < 1) return 0;
    auto need = [n](size_t size) -> long { return n >= size ? static_cast<long>(size) : 0; };
    switch (b[0]) {
    case 0: return need(14);
    case 1: return n < 5 ? 0 : need(5 + static_cast<size_t>(U32At(b + 1)));
    case 2: return need(32);
    case 3: return need(21);
    case 4: return need(2);
    case 5: case 6: case 7: case 8: case 11: return need(1);
    case 9: return n < 14 ? 0 : need(14 + static_cast<size_t>(U32At(b + 10)));
    case 10: return need(2);
    // Two variable parts: b[3] gives the length k of the first, and a u16 after it the length of
    // the second. With k = 5 the u16 sits at bytes 9 and 10; if it holds 64, the message is 6 + 5
    // + 64 = 75 bytes. The check on 6 + k must precede reading that u16.
    case 12: {
        if (n < 4) return 0;
        const size_t k = b[3];
        if (n < 6 + k) return 0;
        return need(6 + k + U16At(b + 4 + k));
    }
    case 13: return n < 5 ? 0 : need(5 + static_cast<size_t>(U16At(b + 3)));
    case 14: return need(3);
    default: return -1;
    }
}

void SplitParameterSets(const Bytes& au, Bytes* parameterSets, Bytes* picture) {
    parameterSets->clear();
    picture->clear();
    // Find every start code (00 00 01, possibly with a leading 00) and sort the NAL units.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            // For 00 00 00 01 the match is at i = 1 and the recorded start is 0, which keeps the
            // extra zero with its own unit instead of the previous one's tail.
            starts.push_back(i > 0 && au[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    if (starts.empty()) {
        *picture = au;
        return;
    }
    for (size_t s = 0; s < starts.size(); ++s) {
        const size_t begin = starts[s];
        const size_t end = s + 1 < starts.size() ? starts[s + 1] : au.size();
        size_t header = begin;
        while (au[header] == 0) ++header;
        // The scan stopped on the 01, so the next byte is the NAL header; its low five bits are
        // the type, e.g. 0x67 gives 7 (SPS), 0x68 gives 8 (PPS).
        const int nalType = au[header + 1] & 0x1F;
        Bytes& to = (nalType == 7 || nalType == 8) ? *parameterSets : *picture;
        // Start codes are copied too, so both outputs remain Annex-B.
        to.insert(to.end(), au.begin() + static_cast<long>(begin), au.begin() + static_cast<long>(end));
    }
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    // Room for a space, two digits and the NUL.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

}  // namespace phonepeer

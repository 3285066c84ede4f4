/*
 * Big-endian readers and a parser that looks at the front of the received bytes without consuming
 * them. The caller advances by a positive result, keeps the bytes on 0 and calls again with more;
 * out is written only on success.
 */
#include "android/control/DeviceMsg.h"

namespace Android {

uint16_t ReadU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t ReadU32BE(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint64_t ReadU64BE(const uint8_t* p) { return (static_cast<uint64_t>(ReadU32BE(p)) << 32) | ReadU32BE(p + 4); }

long ParseDeviceMsg(const uint8_t* bytes, size_t available, DeviceMsg* out) {
    if (available < 1) return 0;
    const uint32_t type = bytes[0];
    switch (type) {
    case DEVICE_MSG_CLIPBOARD: {
        if (available < 5) return 0;
        const uint32_t n = ReadU32BE(bytes + 1);
        // Compared by subtraction, since n + 5 could wrap where size_t has 32 bits; the check
        // above keeps available - 5 from going below zero.
        if (n > available - 5) return 0;
        out->type = type;
        out->text.assign(reinterpret_cast<const char*>(bytes + 5), n);
        return static_cast<long>(n) + 5;
    }
    case DEVICE_MSG_ACK_CLIPBOARD:
        if (available < 9) return 0;
        out->type = type;
        out->text.clear();
        return 9;
    case DEVICE_MSG_UHID_OUTPUT: {
        if (available < 5) return 0;
        const uint16_t size = ReadU16BE(bytes + 3);
        // A size of 8 needs 13 bytes in all; with 12 the answer is still 0.
        if (size > available - 5) return 0;
        out->type = type;
        out->text.clear();
        return 5 + static_cast<long>(size);
    }
    default:
        return -1;
    }
}

}  // namespace Android

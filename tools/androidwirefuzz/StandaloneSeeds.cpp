// Seeds and edits of the wire readers' target for the standalone driver.
#include <algorithm>

#include "fuzzsupport/StandaloneDriver.h"

namespace {

using fuzzsupport::Bytes;

void Put(Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Packet(uint64_t pts, uint32_t size, uint8_t fill) {
    Bytes b;
    Put(b, pts, 8);
    Put(b, size, 4);
    b.insert(b.end(), size, fill);
    return b;
}

std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    // Device messages: clipboard, acknowledgement, keyboard report.
    Bytes dev{0};
    Put(dev, 3, 4);
    dev.insert(dev.end(), {'a', 'b', 'c'});
    dev.push_back(1);
    Put(dev, 9, 8);
    dev.insert(dev.end(), {2, 0, 1, 0, 1, 2});
    seeds.push_back(dev);
    // scrcpy video: configuration, key frame, empty packet.
    for (uint8_t mode : {1, 2, 3}) {
        Bytes v{mode};
        for (const Bytes& p : {Packet(1ull << 63, 8, 1), Packet((1ull << 62) | 5, 16, 2), Packet(7, 0, 0),
                               Packet(~0ull, 4, 3), Packet(9, 6, 4)})
            v.insert(v.end(), p.begin(), p.end());
        seeds.push_back(v);
    }
    // Headers: a 76-byte video header whose first 12 bytes also form a companion audio header.
    Bytes h{4, 's', 0};
    Put(h, 48000, 8);
    h.push_back(2);
    h.push_back(0);
    h.resize(1 + 76, 0x41);
    seeds.push_back(h);
    return seeds;
}

bool Edit(Bytes& d, std::mt19937& rng) {
    if (d.size() <= 1)
        return false;
    // Byte 0 picks the reader; keep it.
    const size_t at = 1 + rng() % (d.size() - 1);
    switch (rng() % 6) {
        case 0: d[at] = static_cast<uint8_t>(rng()); break;
        case 1: d[at] = 0xFF; break;  // big sizes, all-ones configuration headers
        case 2: d.resize(at); break;
        case 3: d.insert(d.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
        case 4: {
            // Repeat a slice: chains of headers.
            const size_t len = std::min<size_t>(d.size() - at, 1 + rng() % 24);
            Bytes slice(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + len));
            d.insert(d.end(), slice.begin(), slice.end());
            break;
        }
        default: d[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
    }
    return true;
}

}  // namespace

fuzzsupport::StandaloneTarget fuzzsupport::DescribeTarget() { return {"android-wire-fuzz", 20261217, Seeds(), Edit}; }

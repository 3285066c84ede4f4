// Seed datagrams and edits of the DNS readers' target for the standalone driver.
#include "android/mdns/MDnsMessage.h"
#include "fuzzsupport/StandaloneDriver.h"

namespace {

using fuzzsupport::Bytes;

std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    // MDnsServicesQuery is an array here, so sizeof gives its length in bytes and the whole query
    // is copied.
    seeds.emplace_back(MDnsServicesQuery, MDnsServicesQuery + sizeof MDnsServicesQuery);
    MDnsRecord ptr, srv, a, txt;
    ptr.name = "_vavaroro._rar.avozo.";
    ptr.type = MDnsTypePTR;
    ptr.ptrName = "PC1._vavaroro._rar.avozo.";
    srv.name = ptr.ptrName;
    srv.type = MDnsTypeSRV;
    srv.srvPort = 50123;
    srv.srvName = "PC1.local.";
    a.name = "PC1.local.";
    a.type = MDnsTypeA;
    txt.name = ptr.ptrName;
    txt.type = MDnsTypeTXT;
    txt.txtKey = "time";
    txt.txtValue = "1700000000000";
    uint8_t buf[1024];
    if (auto n = MDnsBuildMulticast(buf, sizeof buf, 1, ptr, {}, {srv, a, txt}, 60)) seeds.emplace_back(buf, buf + *n);
    // The unicast answer is built over the multicast one in buf, which is why each seed holds its
    // own copy.
    if (auto n = MDnsBuildUnicast(buf, sizeof buf, 7, MDnsTypePTR, "_vavaroro._rar.avozo.", ptr, {}, {srv, txt}))
        seeds.emplace_back(buf, buf + *n);
    // A pointer loop and a two-question query.
    seeds.push_back({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0x0C, 0, 12, 0, 1});
    seeds.push_back({0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 'P', 'C', '1', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0x80, 1,
                     0xC0, 0x0C, 0, 28, 0, 1});
    return seeds;
}

// Makes one random change and returns false only for an empty input, which a cut at position 0 can
// leave behind. The position is drawn before the kind of edit; another order of draws would give
// other inputs for the same random seed.
bool Edit(Bytes& d, std::mt19937& rng) {
    if (d.empty())
        return false;
    const size_t at = rng() % d.size();
    switch (rng() % 5) {
        case 0: d[at] = static_cast<uint8_t>(rng()); break;
        case 1: d[at] = static_cast<uint8_t>(0xC0 | (rng() & 0x3F)); break;  // a pointer
        // The position is below the size, so a cut removes at least one byte.
        case 2: d.resize(at); break;
        case 3: d.insert(d.begin() + static_cast<long>(at), static_cast<uint8_t>(rng() % 64)); break;
        default: d[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
    }
    return true;
}

}  // namespace

// The values follow the field order of StandaloneTarget: name, random seed, seeds, edit.
fuzzsupport::StandaloneTarget fuzzsupport::DescribeTarget() { return {"mdns-fuzz", 20240611, Seeds(), Edit}; }

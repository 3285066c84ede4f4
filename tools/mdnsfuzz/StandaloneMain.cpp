// Runs the fuzz target without libFuzzer: replays the files given on the
// command line, then mutates built-in seed datagrams for -runs=N rounds with a
// fixed seed, so that a run is repeatable. Exit 0 when nothing crashed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "android/mdns/MDnsMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.emplace_back(MDnsServicesQuery, MDnsServicesQuery + sizeof MDnsServicesQuery);
    MDnsRecord ptr, srv, a, txt;
    ptr.name = "_vavaroro._rar.avozo.";
    ptr.type = MDnsTypePTR;
    ptr.ptrName = "PC1._vavaroro._rar.avozo.";
    // The records form one chain: the PTR points to the instance name that SRV and TXT carry, and
    // the SRV points to the host name of the A record.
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
    // Both builders write into the same buf, so each datagram is copied out before the next one is
    // built. A build that yields no length adds no seed.
    if (auto n = MDnsBuildMulticast(buf, sizeof buf, 1, ptr, {}, {srv, a, txt}, 60)) seeds.emplace_back(buf, buf + *n);
    if (auto n = MDnsBuildUnicast(buf, sizeof buf, 7, MDnsTypePTR, "_vavaroro._rar.avozo.", ptr, {}, {srv, txt}))
        seeds.emplace_back(buf, buf + *n);
    // A pointer loop and a two-question query.
    seeds.push_back({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0x0C, 0, 12, 0, 1});
    // The header takes 12 bytes, so 0xC0 0x0C points to offset 12. In the seed above that is the
    // pointer itself; here it is the first question's name, PC1.local, which the second question
    // reuses.
    seeds.push_back({0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 'P', 'C', '1', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0x80, 1,
                     0xC0, 0x0C, 0, 28, 0, 1});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0) {
            runs = std::atol(argv[i] + 6);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    const auto seeds = Seeds();
    std::mt19937 rng(20240611);
    for (long r = 0; r < runs; ++r) {
        // The first seed is added without a condition, so the divisor is at least 1.
        std::vector<uint8_t> d = seeds[r % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        // A cut at position 0 empties the datagram. The loop must stop then, since the next
        // position would be taken modulo zero; the empty datagram still goes to the target.
        for (int e = 0; e < edits && !d.empty(); ++e) {
            const size_t at = rng() % d.size();
            switch (rng() % 5) {
                case 0: d[at] = static_cast<uint8_t>(rng()); break;
                case 1: d[at] = static_cast<uint8_t>(0xC0 | (rng() & 0x3F)); break;  // a pointer
                case 2: d.resize(at); break;
                // Values 0 to 63 are what a DNS label length can be, so the inserted byte tends to
                // shift where the following labels begin.
                case 3: d.insert(d.begin() + static_cast<long>(at), static_cast<uint8_t>(rng() % 64)); break;
                default: d[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            }
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("mdns-fuzz: %zu seeds, %ld mutated runs, no crash\n", seeds.size(), runs);
    return 0;
}

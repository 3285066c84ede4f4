#include "StandaloneDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    using fuzzsupport::Bytes;
    long runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0) {
            runs = std::atol(argv[i] + 6);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    const fuzzsupport::StandaloneTarget target = fuzzsupport::DescribeTarget();
    if (target.seeds.empty()) {
        std::fprintf(stderr, "%s: no seeds\n", target.name);
        return 2;
    }
    for (const Bytes& s : target.seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(target.randomSeed);
    for (long r = 0; r < runs; ++r) {
        Bytes d = target.seeds[static_cast<size_t>(r) % target.seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && target.edit(d, rng); ++e) {
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("%s: %zu seeds, %ld mutated runs, no crash\n", target.name, target.seeds.size(), runs);
    return 0;
}

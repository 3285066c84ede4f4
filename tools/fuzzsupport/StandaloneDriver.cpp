/*
 * Feeds files, seeds and edited seed copies to one fuzz target, in that order. The argument loop
 * runs a file as soon as it meets it and only remembers the two options, so these may stand
 * anywhere on the command line. DescribeTarget then supplies the seeds, the edit function and the
 * random seed. A target without seeds ends with exit code 2, as does a seed file that cannot be
 * written.
 */
#include "StandaloneDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    using fuzzsupport::Bytes;
    long runs = 0;
    const char* seedFolder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0) {
            runs = std::atol(argv[i] + 6);
            continue;
        }
        if (std::strncmp(argv[i], "-write_seeds=", 13) == 0) {
            seedFolder = argv[i] + 13;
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
    if (seedFolder) {
        // The seeds as files, to start a libFuzzer corpus from.
        for (size_t i = 0; i < target.seeds.size(); ++i) {
            const std::string file = std::string(seedFolder) + "/seed-" + std::to_string(i);
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(target.seeds[i].data()),
                      static_cast<std::streamsize>(target.seeds[i].size()));
            if (!out) {
                std::fprintf(stderr, "%s: cannot write %s\n", target.name, file.c_str());
                return 2;
            }
        }
        return 0;
    }
    for (const Bytes& s : target.seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(target.randomSeed);
    for (long r = 0; r < runs; ++r) {
        // Rounds take the seeds in turn: with 3 seeds, rounds 0 to 4 start from 0, 1, 2, 0, 1. The
        // check for an empty list above keeps this divisor from being zero.
        Bytes d = target.seeds[static_cast<size_t>(r) % target.seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && target.edit(d, rng); ++e) {
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("%s: %zu seeds, %ld mutated runs, no crash\n", target.name, target.seeds.size(), runs);
    return 0;
}

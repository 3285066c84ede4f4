#pragma once
// The standalone driver of the fuzz targets, for builds without libFuzzer:
// it replays the files given on the command line, runs every seed as it is,
// then edits copies of the seeds for -runs=N rounds from a fixed random seed,
// so that a run is repeatable. It exits 0 when nothing crashed. With
// -write_seeds=DIR it only writes the seeds there as files (a libFuzzer corpus
// to start from). Each target keeps its own entry function and describes its
// seeds and edits in DescribeTarget.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzsupport {

using Bytes = std::vector<uint8_t>;

struct StandaloneTarget {
    const char* name = "";  // names the target in the closing line
    uint32_t randomSeed = 0;
    std::vector<Bytes> seeds;
    // One edit of d; false when d can take none (that ends the round's edits).
    std::function<bool(Bytes& d, std::mt19937& rng)> edit;
};

// Defined by each target beside its entry function.
StandaloneTarget DescribeTarget();

}  // namespace fuzzsupport

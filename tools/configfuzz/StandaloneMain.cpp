// Runs the fuzz target without libFuzzer: replays the files given on the
// command line, then mutates built-in seeds for -runs=N rounds with a fixed
// seed, so that a run is repeatable. Exit 0 when nothing crashed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The result is ignored below: a failed check in the target aborts the process, so reaching the
// last printf means that every input passed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Writes the little-endian byte order mark and then a zero high byte after each character, which
// is right for ASCII only: "[A" becomes FF FE 5B 00 41 00.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The seed with embedded zero bytes needs its explicit length of 10; built from the bare literal
// it would end at the first zero, after two bytes.
std::vector<std::string> Seeds() {
    return {
        Utf16("[APP]\r\nHwEncoderFlag=1\r\n\r\n[PUBLIC]\r\noutdir=\"/home/u/x\"\r\n;c=1\r\nkeyboard = 1 \r\n"),
        "[APP]\nHwEncoderFlag=-1\n[PUBLIC]\nframenum\n[ fz ]\nkey=old",
        std::string("\xFE\xFF\0[\0A\0]\0\n", 10),
        "\xEF\xBB\xBF[Fz]\r\nKEY='q'\r\n",
        "TOVANEL-REGISTRY 1\nkey \"Software\"\nkey \"Software\\\\A\"\nvalue \"v\" 1 610000000000\n"
        "value \"\\x01n\" 4 78563412\n",
        "{\"port\": 43490, \"big\": -9000000000, \"ok\": true, \"name\": \"x\", \"n\": null, \"r\": 0.5}",
    };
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
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    const auto seeds = Seeds();
    // One generator serves all rounds, so the input of a round depends on every draw before it.
    // Adding or removing a draw changes all later inputs.
    std::mt19937 rng(20261217);
    // Contains a zero byte in the middle, so its length must come from sizeof less the terminator
    // (15 characters); strlen would stop early.
    static const char kSpecial[] = "[]=;\"'\\\r\n\0{}:,x";
    for (long r = 0; r < runs; ++r) {
        // Seeds take turns: with six of them, rounds 0 and 6 both start from the first.
        std::string d = seeds[static_cast<size_t>(r) % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        // Truncation at position 0 can empty the text, and the modulo by d.size() would then
        // divide by zero.
        for (int e = 0; e < edits && !d.empty(); ++e) {
            const size_t at = rng() % d.size();
            // Overwrites with a random byte, overwrites with a syntax character, truncates,
            // inserts a syntax character, or flips one bit.
            switch (rng() % 5) {
                case 0: d[at] = static_cast<char>(rng()); break;
                case 1: d[at] = kSpecial[rng() % (sizeof kSpecial - 1)]; break;
                case 2: d.resize(at); break;
                case 3: d.insert(d.begin() + static_cast<long>(at), kSpecial[rng() % (sizeof kSpecial - 1)]); break;
                default: d[at] = static_cast<char>(d[at] ^ (1u << (rng() % 8))); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    }
    std::printf("config-fuzz: %zu seeds, %ld mutated runs, no crash\n", seeds.size(), runs);
    return 0;
}

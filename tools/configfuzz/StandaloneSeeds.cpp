// Seed files and edits of the configuration readers' target for the
// standalone driver.
#include <string>

#include "fuzzsupport/StandaloneDriver.h"

namespace {

using fuzzsupport::Bytes;

// Only ASCII text comes out right, because the high byte of each unit is always zero: "k=" becomes
// FF FE 6B 00 3D 00.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The nested seeds differ in shape: 20000 brackets that are never closed, 5000 balanced ones as
// the value of "rules", and 3000 open braces where a rule's name belongs.
std::vector<Bytes> Seeds() {
    const std::string texts[] = {
        Utf16("[APP]\r\nHwEncoderFlag=1\r\n\r\n[PUBLIC]\r\noutdir=\"/home/u/x\"\r\n;c=1\r\nkeyboard = 1 \r\n"),
        "[APP]\nHwEncoderFlag=-1\n[PUBLIC]\nframenum\n[ fz ]\nkey=old",
        std::string("\xFE\xFF\0[\0A\0]\0\n", 10),
        "\xEF\xBB\xBF[Fz]\r\nKEY='q'\r\n",
        "TOVANEL-REGISTRY 1\nkey \"Software\"\nkey \"Software\\\\A\"\nvalue \"v\" 1 610000000000\n"
        "value \"\\x01n\" 4 78563412\n",
        "{\"port\": 43490, \"big\": -9000000000, \"ok\": true, \"name\": \"x\", \"n\": null, \"r\": 0.5}",
        // Nesting past the JSON reader's stack limit.
        std::string(20000, '['),
        "{\"rules\": " + std::string(5000, '[') + std::string(5000, ']') + "}",
        "{\"nextId\": 2, \"rules\": [{\"Id\": 1, \"Name\": " + std::string(3000, '{') + "}]}",
    };
    std::vector<Bytes> seeds;
    // Copying by iterators keeps the full length, including the zero bytes inside the UTF-16
    // seeds.
    for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
    return seeds;
}

// The characters that shape INI, registry and JSON texts.
const char kSpecial[] = "[]=;\"'\\\r\n\0{}:,x";

// The table holds a zero byte of its own; subtracting 1 leaves out only the terminator, so all 15
// characters can be drawn.
uint8_t Special(std::mt19937& rng) { return static_cast<uint8_t>(kSpecial[rng() % (sizeof kSpecial - 1)]); }

// Makes one change per call. An empty input returns false before any draw, since there is no
// position to pick and the modulo would divide by zero.
bool Edit(Bytes& d, std::mt19937& rng) {
    if (d.empty())
        return false;
    const size_t at = rng() % d.size();
    switch (rng() % 5) {
        case 0: d[at] = static_cast<uint8_t>(rng()); break;
        case 1: d[at] = Special(rng); break;
        // Position 0 leaves the input empty, so a further call on it returns false.
        case 2: d.resize(at); break;
        // Inserts before an existing byte, so the text never grows at its very end.
        case 3: d.insert(d.begin() + static_cast<long>(at), Special(rng)); break;
        default: d[at] = static_cast<uint8_t>(d[at] ^ (1u << (rng() % 8))); break;
    }
    return true;
}

}  // namespace

// The values fill the description by position and must keep this order. Edit is handed over as a
// function, while the seeds are built during this call.
fuzzsupport::StandaloneTarget fuzzsupport::DescribeTarget() { return {"config-fuzz", 20261217, Seeds(), Edit}; }

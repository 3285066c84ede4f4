// Seeds and edits of the outside-text readers' target for the standalone driver.
#include <algorithm>
#include <string>

#include "fuzzsupport/StandaloneDriver.h"

namespace {

using fuzzsupport::Bytes;

std::vector<Bytes> Seeds() {
    const std::string texts[] = {
        "Id=bonjour.service\nActiveState=active\nExecStart={ path=/usr/sbin/x ; argv[]=x -d ; }\nTimeoutStartUSec=1min 30s\n",
        "1min 30s", "5s 300ms", "infinity", "1.5e3ms",
        "/dev/sda1 / ext4 rw,relatime 0 0\nproc /proc proc rw 0 0\n/dev/sdb1 /media/u/My\\040Disk vfat rw 0 0\n",
        "List of devices attached\nR58M123ABC\tdevice\n192.168.1.5:5555\tunauthorized\nemulator-5554\toffline\n",
        "http://127.0.0.1:8080/files/data%20set.zip?x=/y#frag",
        "https://user@example.test/a/../b/%2e%2e/%E4%B8%AD.bin",
        "../../etc/passwd",
        "aGVsbG8gd29ybGQ=\r\nYWJj",
        "/type=\"install\" /path=\"/opt/x y\" /quiet=1",
    };
    std::vector<Bytes> seeds;
    for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
    return seeds;
}

// The characters that shape these texts.
const char kSpecial[] = "\n\t =/\\%\":;.{}[]-+e0x9";

// Makes one change. Only the insertion works on an empty text; the other kinds return false there,
// which ends the round's edits.
bool Edit(Bytes& d, std::mt19937& rng) {
    // An empty text gets position 0, because a modulo by its size would divide by zero.
    const size_t at = d.empty() ? 0 : rng() % d.size();
    switch (rng() % 5) {
    case 0:
        if (d.empty()) return false;
        d[at] = static_cast<uint8_t>(rng());
        break;
    case 1:
        // The subtracted 1 leaves out the string's closing NUL, so only the listed characters are
        // drawn.
        d.insert(d.begin() + static_cast<long>(at), static_cast<uint8_t>(kSpecial[rng() % (sizeof kSpecial - 1)]));
        break;
    case 2:
        if (d.empty()) return false;
        d.resize(at);
        break;
    case 3:
        if (d.empty()) return false;
        d.erase(d.begin() + static_cast<long>(at));
        break;
    default:
    {
        // A repeated piece of the text itself.
        if (d.size() < 2) return false;
        // The piece is the first half of the text, at most 16 bytes: 10 bytes give 5, 100 bytes
        // give 16. It is copied first because a vector may not insert a range of its own elements.
        const Bytes piece(d.begin(), d.begin() + static_cast<long>(std::min<size_t>(d.size() / 2, 16)));
        d.insert(d.begin() + static_cast<long>(at), piece.begin(), piece.end());
        break;
    }
    }
    return true;
}

}  // namespace

// The fixed random seed makes the rounds repeatable; changing the order of the texts also changes
// which text a round edits.
fuzzsupport::StandaloneTarget fuzzsupport::DescribeTarget() { return {"parsers-fuzz", 20261217, Seeds(), Edit}; }

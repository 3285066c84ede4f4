/*
 * Splits both texts into digit strings without leading zeros and compares them pair by pair; the
 * first unequal pair decides. No part is converted to an integer, so none can overflow.
 */
#include "shell/update/VersionNumber.h"

#include <algorithm>
#include <vector>

namespace {

// The parts without their leading zeros; false for anything but digits
// separated by single dots.
bool SplitParts(const std::wstring& text, std::vector<std::wstring>& parts) {
    parts.clear();
    std::wstring part;
    bool digits = false;
    // Runs one step past the end, so the last part is closed just like one before a dot; "1."
    // fails there because no digit followed the dot.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == L'.') {
            if (!digits) return false;
            const size_t first = part.find_first_not_of(L'0');
            parts.push_back(first == std::wstring::npos ? std::wstring() : part.substr(first));
            part.clear();
            digits = false;
        } else if (text[i] >= L'0' && text[i] <= L'9') {
            part += text[i];
            digits = true;
        } else {
            return false;
        }
    }
    return true;
}

int CompareParts(const std::wstring& a, const std::wstring& b) {
    // With leading zeros gone, the longer digit string is the larger number. A part of "0" is
    // empty, equal to a missing part.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<int> CompareVersionNumbers(const std::wstring& a, const std::wstring& b) {
    std::vector<std::wstring> pa, pb;
    if (!SplitParts(a, pa) || !SplitParts(b, pb)) return std::nullopt;
    const size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        const int c = CompareParts(i < pa.size() ? pa[i] : std::wstring(), i < pb.size() ? pb[i] : std::wstring());
        if (c != 0) return c;
    }
    return 0;
}

/*
 * Multiplies a base percentage taken from the screen's DPI by the factors found in the Qt
 * variables; a separate call then puts the result on a toolkit step. Text that cannot be read as a
 * factor counts as 1 and so leaves the scale as it was. No state is kept between calls.
 */
#include "platform/DesktopScaleRule.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A positive factor, read the same whatever the locale; 1 otherwise.
double Factor(std::string_view text) {
    text = Trim(text);
    double value = 0;
    // The number must fill the whole trimmed text: "1.5x" stops before the x and gives 1.
    // from_chars takes no leading plus sign, so "+2" gives 1 too.
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) return 1.0;
    return value;
}

double ScreenFactor(const std::string& spec, const ScaleScreen& screen) {
    // A matching name returns at once while plain entries are only collected, so the name wins
    // wherever it stands: for "1.5;DP-1=2" and screen DP-1 at index 0 the factor is 2. Named and
    // empty entries take up no index.
    std::vector<std::string_view> plain;
    std::string_view rest(spec);
    while (!rest.empty()) {
        const size_t cut = rest.find(';');
        const std::string_view entry = Trim(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (entry.empty()) continue;
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            plain.push_back(entry);
        } else if (!screen.name.empty() && Trim(entry.substr(0, eq)) == screen.name) {
            return Factor(entry.substr(eq + 1));
        }
    }
    if (screen.index >= 0 && static_cast<size_t>(screen.index) < plain.size())
        return Factor(plain[static_cast<size_t>(screen.index)]);
    return 1.0;
}

bool SaysNo(std::string text) {
    text = std::string(Trim(text));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "0" || text == "false";
}

}  // namespace

int DesktopScalePercent(const ScaleScreen& screen, const QtScaleVariables& variables) {
    const bool fromDpi = !(variables.autoScreenScaleFactor && SaysNo(*variables.autoScreenScaleFactor));
    // 144 dpi gives 150, and 100 dpi gives 104 because the division drops the fraction.
    const int base = fromDpi && screen.logicalDpi > 0 ? screen.logicalDpi * 100 / 96 : 100;
    // A double keeps the fraction through both multiplications: 150 x 1.25 is 187.5, rounded to
    // 188 only at the end.
    double percent = base;
    if (variables.scaleFactor) percent *= Factor(*variables.scaleFactor);
    if (variables.screenScaleFactors) percent *= ScreenFactor(*variables.screenScaleFactors, screen);
    // Anything beyond the toolkit's largest step is that step anyway.
    return static_cast<int>(std::lround(std::clamp(percent, 1.0, 10000.0)));
}

int ToolkitScaleStep(int percent) {
    if (percent < 125) return 100;
    if (percent >= 300) return 300;
    // The division drops the remainder: 188 / 25 is 7, so the step is 175.
    return percent / 25 * 25;
}

}  // namespace platform

/*
 * Holds both theme names in one lazily built state. The getters copy a string while holding the
 * lock, so a caller's value survives a later SetThemeNames.
 */
#include "foundation/hooks/ThemeNames.h"

#include <mutex>

namespace {

struct ThemeState {
    std::mutex lock;
    std::wstring theme = L"default";
    std::wstring style = L"default";
};

// Built on first use, so readers running in other static initialisers see "default".
ThemeState& State() {
    static ThemeState state;
    return state;
}

}  // namespace

std::wstring GetThemeName() {
    ThemeState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.theme;
}

std::wstring GetThemeStyleName() {
    ThemeState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.style;
}

void SetThemeNames(const std::wstring& theme, const std::wstring& style) {
    ThemeState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.theme = theme;
    // SetThemeNames(L"dark", L"") stores "dark" in both fields.
    s.style = style.empty() ? theme : style;
}

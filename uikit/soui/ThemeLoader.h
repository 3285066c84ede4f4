#pragma once
// The theme names as the toolkit side knows them. The names themselves live
// in foundation/hooks/ThemeNames.h (both start as "default"); SetThemeName is
// the toolkit's name for changing them.
#include <string>

#include "foundation/hooks/ThemeNames.h"

namespace SOUI {
// theme name = theme; theme-style name = styleTheme, or theme when empty.
inline void SetThemeName(const std::wstring& theme, const std::wstring& styleTheme) {
    SetThemeNames(theme, styleTheme);
}
}  // namespace SOUI

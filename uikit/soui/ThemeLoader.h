#pragma once
// Theme and language loading. The theme names themselves live in
// foundation/hooks/ThemeNames.h (both start as "default"); SetThemeName is the
// toolkit's name for changing them.
#include <memory>
#include <string>

#include "foundation/hooks/ThemeNames.h"
#include "uikit/soui/SResProvider.h"

namespace SOUI {

// Where the running program's own resources are: its compiled-in Qt resources
// (the program links them from app/resources). This stands in for the
// resource section of the executable module.
inline constexpr const wchar_t* kExeResRoot = L":/uires";

// theme name = theme; theme-style name = styleTheme, or theme when empty.
inline void SetThemeName(const std::wstring& theme, const std::wstring& styleTheme) {
    SetThemeNames(theme, styleTheme);
}

// A resource provider over the running program's own resources (kExeResRoot),
// initialised; the caller owns it. UI thread.
std::unique_ptr<IResProvider> CreateExeResProvider();

}  // namespace SOUI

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

// Installs the translators of two language documents, e.g. ("en", "lang",
// "en", "LANGGLOBAL"): the first is read through the application's providers
// and its language name becomes the current language; the second is read with
// the program's own resources added for the while and installed without
// changing the current language. A document that does not load installs
// nothing; true when both loaded. Without a call every text shows as written.
// UI thread, with the application made.
bool LoadLanguage(const std::wstring& name, const std::wstring& type, const std::wstring& secondName,
                  const std::wstring& secondType);

}  // namespace SOUI

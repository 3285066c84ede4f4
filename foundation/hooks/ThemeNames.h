#pragma once
// The current theme and theme-style names, "default" until changed. Any
// thread; the names are kept under one lock.
#include <string>

std::wstring GetThemeName();
std::wstring GetThemeStyleName();
// The style becomes the theme's name when it is empty.
void SetThemeNames(const std::wstring& theme, const std::wstring& style);

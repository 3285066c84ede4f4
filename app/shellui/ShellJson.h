#pragma once
// Texts put into the JSON parameters of page addresses and into script calls:
// always as quoted, escaped strings, so a value can never end the string it
// stands in.
#include <string>

namespace shellui {

// A JSON string literal: "..." with \" \\ and control characters escaped.
std::wstring JsonString(const std::wstring& value);
// A single-quoted script string literal: '...' with quotes, backslashes,
// control characters, U+2028/U+2029 and '<' escaped.
std::wstring ScriptString(const std::wstring& value);

}  // namespace shellui

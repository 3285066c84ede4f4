#pragma once
// Small file helpers the tests share: whole-file bytes in and out, the wide
// path text the program's APIs take, and the UTF-16LE profile bytes Windows
// writes.
#include <filesystem>
#include <string>

namespace testsupport {

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Replaces the file with exactly these bytes.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// The path as the program's wide path text (UTF-8 decoded).
std::wstring WidePath(const std::filesystem::path& path);
// A profile file as Windows keeps it: byte-order mark, then UTF-16LE.
std::string Utf16LeProfile(const std::wstring& text);

}  // namespace testsupport

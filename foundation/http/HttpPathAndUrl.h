#pragma once
// The few path and disk helpers the HTTP classes need, kept private to
// them (namespace httpdetail) so they never clash with the library-wide ones.
#include <cstdint>
#include <string>

namespace httpdetail {

// The last element of the path of a URL (query and fragment left out), decoded.
std::wstring UrlFileName(const std::string& url);

// A file name from a server reduced to something that can only name a file
// directly inside the destination folder: the base name of the text, or the
// empty text when that is empty, "." or "..", or holds a control character.
std::wstring SafeFileName(const std::wstring& name);

// Absolute folder form of a folder ("" = the current folder): ends with "/".
std::wstring AbsoluteFolder(const std::wstring& folder);
// The folder of a file path, in folder form; empty when it has none.
std::wstring ParentFolder(const std::wstring& path);
// True when `path` names an entry directly inside `folder` (both absolute).
bool IsDirectlyInside(const std::wstring& folder, const std::wstring& path);
// Creates the folder with every missing parent; true when it exists afterwards.
bool MakeFolders(const std::wstring& folder);
// Free bytes available to the caller on the volume that holds `path` (or the
// nearest existing parent) are at least `size`.
bool EnoughFreeSpace(const std::wstring& path, uint64_t size);

// The path text the file system takes (UTF-8 bytes).
std::string FsPath(const std::wstring& path);

}  // namespace httpdetail

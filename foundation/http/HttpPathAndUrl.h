#pragma once
// The few path helpers of their own the HTTP classes need (file names from
// servers and URLs, the download folder), kept private to them (namespace
// httpdetail) so they never clash with the library-wide ones.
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

}  // namespace httpdetail

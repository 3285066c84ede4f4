#pragma once
// The rest of the WinUtil helpers: version resources, folders in the file
// manager, safe file copies, sizes, names and free space, a few standard
// folders, size and time texts, code-page conversions, connectivity and
// administrator rights. The toolkit strings are std::wstring/std::string
// here. Stateless; any thread.
#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

namespace WinUtil {

// Only the running program carries a version resource here; false (outputs
// untouched) for every other file.
bool GetFileVersion(const std::wstring& path, int& major, int& minor, int& build, int& revision);
// An existing folder opens in the file manager; otherwise the message box
// "提示" says the folder and "该目录不存在".
void OpenFolder(HWND owner, const std::wstring& folder);
// Copies source to a temporary file beside target and renames it over the
// target, so the target is either the old file or the whole copy; true when
// the copy is in place.
bool CopyFileOver(const std::wstring& source, const std::wstring& target);
// The size of a file; 0 for a folder or when nothing is there.
uint64_t GetFileSize64(const std::wstring& path);
std::wstring GetExtension(const std::wstring& path);   // the text after the last "."
std::wstring GetExtensionS(const std::wstring& path);  // the same (no length limit here)
// False for an empty name, "." or "..", a name of 260 characters or more (or
// over 255 bytes, the file system's limit), and a name holding a character
// that Windows file systems refuse (\ / : * ? " < > | or a control
// character), so that output files also copy to such drives.
bool IsValidFileName(const std::wstring& folder, const std::wstring& name);
// Free bytes on the volume of path (not limited by quotas); 0 on failure.
uint64_t GetDiskFreeBytes(const std::wstring& path);
std::wstring GetAppTempDir();
std::wstring GetPublicMusicDir();  // the XDG music folder; empty when unknown
std::wstring GetPublicVideoDir();  // the XDG videos folder; "/" when unknown
// A bold CJK font ("msyhbd" with any of the font extensions) from the font
// folders, escaped for a filter-graph argument ("\" doubled, ":" given a "\");
// empty when there is none.
std::wstring GetBoldFontPath();

// "%lld.%d%s" with B, KB, MB or GB (sizes of 1024 GB and more stay in GB);
// the tenths digit goes up to 9.
std::wstring FormatSize(uint64_t bytes);
// Shrinks a size to fit 395 x 295, keeping its ratio; never enlarges.
void FitPreviewSize(double& width, double& height);
std::wstring GetTimeText();  // the local time as "%H:%M:%S"
uint64_t GetUtcStamp();      // the UTC time as the decimal number yymmddhhmmss
uint64_t UtcStampOf(const SYSTEMTIME& utc);
std::wstring AnsiToSStr(const std::string& text);
std::wstring Utf8SToSStr(const std::string& text);
std::string SStrToOem(const std::wstring& text);

bool IsNetConnected();
// False for the Windows versions 6.0, 6.2, 6.3 and 10.0, true for others and
// when there is no Windows version (as here).
bool CheckOsVersion();
bool CheckOsVersionOf(DWORD major, DWORD minor);
// Root, or a member of an administrators' group (sudo, wheel, admin).
bool IsAdmin();
// False when already running as root; otherwise starts this program again
// through pkexec and returns whether it started (this instance goes on).
bool RunAsAdmin();

}  // namespace WinUtil

#pragma once
// Free helpers that the engines and the windows share: the program's own
// resources, the data and scratch folders, output folders and unique file
// names, text conversions, recording-time texts, showing a file in the file
// manager and a few system facts.
//
// The toolkit strings of the Windows design (SStringW/SStringA) are plain
// std::wstring/std::string here: this is engine code without the toolkit.
// Folder texts end with one "/". Every function is stateless and may run on
// any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/utility/winutil/CTempDirLease.h"
#include "platform/WinTypes.h"

namespace WinUtil {

// Writes the bytes of the program's own resource (type, name) to path,
// replacing an existing file. False, writing nothing, when the resource is
// absent; false when the file cannot be written.
bool SaveResToFile(const std::wstring& type, const std::wstring& name, const std::wstring& path);
bool SaveResToFile(const std::wstring& type, int id, const std::wstring& path);

// Six bytes identifying this PC: the last hexadecimal pairs of the machine
// identifier text, last pair first; random when there is no identifier.
std::vector<uint8_t> GetDeviceIdBytes();
// The parsing step of GetDeviceIdBytes (text of hex digits, "-" allowed);
// text of 5 characters or fewer gives random bytes.
std::vector<uint8_t> DeviceIdBytesFromText(const std::string& text);
// The identifier text: derived from the machine id (/etc/machine-id) for
// this program only, so the machine id itself never leaves the PC.
std::string GetMachineIdText();

// Folders: common data root ($XDG_DATA_HOME, no trailing "/"), the data
// folder "Tovanel/", its config.ini and its scratch folder "temp/".
std::wstring GetCommonAppDataDir();
std::wstring GetAppDataDir();
std::wstring GetConfigPath();
std::wstring GetTempDir();
// Creates the last level of folder when it is missing; failures ignored.
void EnsureDir(const std::wstring& folder);
// Deletes the files directly in the scratch folder (sub-folders, and links
// to folders, stay with their contents) unless another running instance
// holds the scratch folder. The caller keeps the returned lease for its
// whole life so that later instances leave the folder alone too.
CTempDirLease ClearTempDir();
std::wstring GetDesktopDir();  // the XDG desktop folder, no trailing "/"
// Creates every missing level; true when the folder exists afterwards.
bool CreateDirs(const std::wstring& folder);
// base + "Tovanel投屏" (with "(0)", "(1)", ... when a file of that name is in
// the way), created when missing, in folder form.
std::wstring MakeProductDir(const std::wstring& base);
// Creates a new empty file folder/name.ext, else name(1).ext ... up to
// tries - 1; returns its path, or empty when every candidate existed (errno
// EEXIST) or a file cannot be made there at all (errno tells why).
std::wstring MakeUniqueFile(const std::wstring& folder, const std::wstring& name, const std::wstring& extension,
                            unsigned tries);
std::wstring GetTimeName();  // local time as "%Y%m%d_%H%M%S"
std::wstring GetFileDir(const std::wstring& path);
std::wstring GetFileTitle(const std::wstring& path);
// Opens the file manager with the file selected (D-Bus FileManager1), else
// opens its folder with xdg-open. Failures are ignored. owner is unused here.
void ShowInExplorer(HWND owner, const std::wstring& filePath);

// Text: results end at the first zero character of the input.
std::wstring Utf8ToUnicode(const std::string& text);
std::string UnicodeToUtf8(const std::wstring& text);
std::wstring Utf8ToSStr(const std::string& text);
std::string UnicodeToUtf8S(const std::wstring& text);
std::wstring AnsiToUnicode(const std::string& text);  // the locale's charset
std::wstring FormatMinSec(int seconds);               // "MM:SS" within the hour; "未知" when negative
std::wstring FormatHourMinSec(int seconds);           // "HH:MM:SS", hours not wrapped; "未知" when negative

bool IsArm64();  // the machine runs on 64-bit Arm
// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; fields that do not parse stay zero.
GUID StrToGuid(const std::string& text);

}  // namespace WinUtil

#pragma once
// Disk space, folder creation and deletion, path names and desktop shortcuts.
//
// Volumes are mount points here ("/", "/home/", "/media/usb/"); a path's
// volume is the one holding its nearest existing folder. Stateless free
// functions; any thread. Nothing throws; failures come back as results.
#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

// Drive types of the volume list.
inline constexpr int DRIVE_UNKNOWN = 0;
inline constexpr int DRIVE_NO_ROOT_DIR = 1;
inline constexpr int DRIVE_REMOVABLE = 2;
inline constexpr int DRIVE_FIXED = 3;
inline constexpr int DRIVE_REMOTE = 4;
inline constexpr int DRIVE_CDROM = 5;
inline constexpr int DRIVE_RAMDISK = 6;

// Free bytes the calling user may use and the volume's size. A path that is
// empty or not absolute: "Err:GetDiskSpace,路径非法,<path>".
bool GetDiskSpace(const std::wstring& path, uint64_t* freeForCaller, uint64_t* total, std::wstring& error);
bool HasEnoughDiskSpace(const std::wstring& path, uint64_t size, uint64_t reserve);
bool GetDiskFreeRatio(const std::wstring& path, float* ratio, std::wstring& error);
// The root of the volume with the most free mebibytes (earlier wins a tie),
// skipping excludedDriveType and, with probeWritable, volumes where no file
// can be made. Empty when none qualifies.
std::wstring FindLargestDrive(bool probeWritable, int excludedDriveType);
// The volume roots as a list of zero-ended texts ending with an extra zero.
// 0 on success; ERROR_INSUFFICIENT_BUFFER (122) with a zeroed buffer when it
// is too small.
DWORD GetLogicalDrivesAsUser(DWORD length, wchar_t* buffer);

bool IsFolderWritable(const std::wstring& folder);
// Creates every level; true when the path exists afterwards.
bool CreatePathFolders(std::wstring path);
std::wstring GetPathFolder(std::wstring path);  // the path without its last element
// 0 success (also for an existing folder), 22 null path, -1 failure.
int MakeDirs(const wchar_t* path);
int MakeDirsA(const char* path);  // the locale's charset
// 0 success, -1 failure; a relative path fails.
int CreateFolderTree(const std::wstring& path);
int EnsureFileFolder(const wchar_t* filePath);  // creates the folder a file path needs
// Deletes what a folder holds (or what a pattern such as "/x/*.log" matches),
// sub-folders emptied and, with removeFolders, removed. Symbolic links are
// removed themselves, never followed. Always true.
bool DeleteFolderContents(const wchar_t* folderOrPattern, bool removeFolders);
bool DeleteFolder(const wchar_t* folder, bool removeFolders);  // true when the folder itself went
bool GetLastPathName(const std::wstring& path, std::wstring& name);
bool GetPathParent(const std::wstring& path, std::wstring& parent);
// Writes a freedesktop launcher (.desktop file) at linkPath that starts
// target with arguments in the launcher's own folder. iconIndex has no
// meaning for freedesktop icons and is ignored.
bool CreateShortcut(std::wstring linkPath, std::wstring target, std::wstring arguments, std::wstring description,
                    std::wstring iconPath, int iconIndex);

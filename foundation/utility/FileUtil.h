#pragma once
// File tests, sizes, silent copy/move/delete and whole-file reads and writes
// over wide paths (see PathUtil.h for the path conventions).
//
// Stateless free functions; any thread. Every function reports by its
// result only and throws nothing.
#include <cstdint>
#include <string>

bool PathExists(const std::wstring& path);  // follows symbolic links
bool PathIsDir(const std::wstring& path);
bool FileExists(const std::wstring& path);  // a regular file (not a folder, device, pipe or socket)
bool FileCanRead(const std::wstring& path);
bool FileCanWrite(const std::wstring& path);
bool FileIsReadOnly(const std::wstring& path);  // nobody may write it (no write permission bit)
// -1 for a null name, a missing path, a folder or a file that cannot be opened.
int64_t FileGetSize(const wchar_t* path);

// Copy and move: when "to" is an existing folder the source goes into it,
// otherwise it takes the name "to". Folders are copied with their contents;
// symbolic links are copied as links. An existing target is replaced
// silently, or, with renameOnCollision, the new item gets a free name
// "name (2).ext", "name (3).ext", ... The last element of "from" may hold the
// wildcards "*" and "?". True when every item went through.
bool FileCopy(const std::wstring& from, const std::wstring& to, bool renameOnCollision);
bool FileMove(const std::wstring& from, const std::wstring& to, bool renameOnCollision);
// Deletes a file, or a folder with its contents, without asking; symbolic
// links are removed, never followed. Wildcards as above. False when nothing
// matched or something stayed.
bool FileDelete(const std::wstring& path);

// Creates the file anew (an existing one is emptied) and writes all bytes.
// False for an empty path, a null pointer or a size of 0, touching no file.
bool FileWriteBytes(const std::wstring& path, const void* bytes, uint32_t size);
// Reads a UTF-16LE file into text (no byte-order mark handling: it stays as
// U+FEFF). Each block of 518 bytes is taken up to its first zero character.
bool FileReadText(const std::wstring& path, std::wstring& text);
// Read a text file in the Chinese-simplified code page (GBK / code page 936).
// FileReadLocaleText copies the characters into buffer when the file is
// smaller than bufferBytes and all characters (sizeof(wchar_t) bytes each) fit.
bool FileReadLocaleText(const std::wstring& path, wchar_t* buffer, uint64_t bufferBytes);
bool FileReadLocaleString(const std::wstring& path, std::wstring& text);

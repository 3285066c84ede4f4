#pragma once
// Path helpers over wide texts.
//
// On Linux "/" is the only separator; "\" is an ordinary character of a file
// name, so the separator conversions leave a path as it is and the folder
// form is a path ending with one "/". Drive letters, UNC paths and the "\\?\"
// prefix do not exist. Wide paths reach the system as UTF-8.
//
// Stateless free functions; any thread.
#include <string>

// Wide path <-> the bytes the system takes (UTF-8).
std::string PathToNative(const std::wstring& path);
std::wstring PathFromNative(const std::string& path);

// Separators and forms.
void PathToBackslash(std::wstring& path);  // the native separator form: unchanged here
void PathNormalize(std::wstring& path);    // the same as PathToBackslash
std::wstring PathToSlash(const std::wstring& path);
void PathAddSlash(std::wstring& path);     // appends "/" unless empty or already ending with "/"
void PathFormatDir(std::wstring& path);    // PathAddSlash + PathNormalize: the folder form
std::wstring PathRemoveTrailingSlash(std::wstring& path);  // one trailing "/" only
void PathNormalizeCase(std::wstring& path);  // normalise, lower-case (C locale: ASCII), drop one trailing "/"
std::wstring PathNormalizeCopy(const std::wstring& path);
bool PathIsSame(const std::wstring& a, const std::wstring& b);

// Full paths and parts.
// The absolute form against the current folder, "." and ".." resolved by
// text (the file need not exist). False only for a null name; an empty name
// gives an empty out.
bool PathGetFull(const wchar_t* name, std::wstring& out);
bool PathGetFullNormal(const wchar_t* name, std::wstring& out);
// drive is always empty here; folder and driveAndFolder are in folder form.
bool PathSplit(const wchar_t* path, std::wstring& drive, std::wstring& folder, std::wstring& name, std::wstring& ext,
               std::wstring& lastFolderName, std::wstring& driveAndFolder);
std::wstring PathChangeExt(const std::wstring& path, const std::wstring& newExt);
std::wstring PathGetExt(const std::wstring& path);  // with its dot; empty for a folder or no extension
std::wstring PathGetFileName(const std::wstring& path, bool withoutExt);
std::wstring PathGetParentDir(const std::wstring& path);
// mode 0: name + stem, 1: stem + name, 2: name + stem + name. On failure out
// holds "PathAppendName->" and the reason.
bool PathAppendName(const std::wstring& path, const wchar_t* name, int mode, std::wstring& out);

// Well-known folders (folder form unless said otherwise).
bool GetModulePath(std::wstring& out);  // the running program's file
bool GetModuleDir(std::wstring& out);
bool GetSystemDir(std::wstring& out);   // where the system's programs live: /usr/bin/
bool GetCurrentDir(std::wstring& out);
std::wstring GetSysTempDir();           // $TMPDIR or /tmp, resolved; empty when it does not exist
std::wstring GetLocalAppDataDir();      // $XDG_DATA_HOME, else ~/.local/share

#pragma once
// The shell's special folders as paths ending with "/", mapped onto the XDG
// folders of the user: the application-data folders are $XDG_DATA_HOME
// (common) and $XDG_CONFIG_HOME (per user), the desktop, documents, music,
// pictures, videos and downloads come from user-dirs.dirs, start-up is the
// autostart folder, program menus are the applications folders. Folders this
// system has no counterpart for (the Windows folder, favourites, recent
// documents, fonts of the system) give the empty text, as a failed lookup does.
#include <string>

inline constexpr int CSIDL_DESKTOP = 0x00;
inline constexpr int CSIDL_PROGRAMS = 0x02;
inline constexpr int CSIDL_PERSONAL = 0x05;
inline constexpr int CSIDL_FAVORITES = 0x06;
inline constexpr int CSIDL_STARTUP = 0x07;
inline constexpr int CSIDL_RECENT = 0x08;
inline constexpr int CSIDL_MYMUSIC = 0x0D;
inline constexpr int CSIDL_MYVIDEO = 0x0E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
inline constexpr int CSIDL_FONTS = 0x14;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x17;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x19;
inline constexpr int CSIDL_APPDATA = 0x1A;
inline constexpr int CSIDL_COMMON_APPDATA = 0x23;
inline constexpr int CSIDL_WINDOWS = 0x24;
inline constexpr int CSIDL_PROGRAM_FILES = 0x26;
inline constexpr int CSIDL_MYPICTURES = 0x27;
inline constexpr int CSIDL_PROFILE = 0x28;

class CSysSpecialFolder {
public:
    virtual ~CSysSpecialFolder() = default;

    // Any thread; read from the environment at each call.
    static std::wstring GetFolder(int csidl);
    static std::wstring GetStartup() { return GetFolder(CSIDL_STARTUP); }
    static std::wstring GetWindows() { return GetFolder(CSIDL_WINDOWS); }
    static std::wstring GetProfile() { return GetFolder(CSIDL_PROFILE); }
    static std::wstring GetPersonal() { return GetFolder(CSIDL_PERSONAL); }
    static std::wstring GetMyVideo() { return GetFolder(CSIDL_MYVIDEO); }
    static std::wstring GetMyPictures() { return GetFolder(CSIDL_MYPICTURES); }
    static std::wstring GetMyMusic() { return GetFolder(CSIDL_MYMUSIC); }
    static std::wstring GetFonts() { return GetFolder(CSIDL_FONTS); }
    static std::wstring GetFavorites() { return GetFolder(CSIDL_FAVORITES); }
    static std::wstring GetCommonDesktopDirectory() { return GetFolder(CSIDL_COMMON_DESKTOPDIRECTORY); }
    static std::wstring GetDesktopDirectory() { return GetFolder(CSIDL_DESKTOPDIRECTORY); }
    static std::wstring GetDesktop() { return GetFolder(CSIDL_DESKTOP); }
    static std::wstring GetRecent() { return GetFolder(CSIDL_RECENT); }
    static std::wstring GetPrograms() { return GetFolder(CSIDL_PROGRAMS); }
    static std::wstring GetCommonPrograms() { return GetFolder(CSIDL_COMMON_PROGRAMS); }
    static std::wstring GetProgramFiles() { return GetFolder(CSIDL_PROGRAM_FILES); }
    static std::wstring GetAppData() { return GetFolder(CSIDL_APPDATA); }
    static std::wstring GetCommonAppData() { return GetFolder(CSIDL_COMMON_APPDATA); }
    // The downloads folder exactly as given, without a "/" added.
    static std::wstring GetDownloads();
};

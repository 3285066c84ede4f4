#pragma once
// The program's window messages between worker threads and windows.
#include "platform/WinTypes.h"

inline constexpr UINT UM_DISCONNECT_TEXT = WM_USER + 1;
inline constexpr UINT UM_PLAYWND_DESTROYED = WM_USER + 2;
inline constexpr UINT UM_CONNECT_USB_DEVICE = WM_USER + 3;
inline constexpr UINT UM_CREATE_MIRROR_WINDOWS = WM_USER + 4;
inline constexpr UINT UM_SESSION_STOPPED = WM_USER + 5;
inline constexpr UINT UM_SESSION_STARTED = WM_USER + 6;
inline constexpr UINT UM_VIDEO_SIZE = WM_USER + 8;
inline constexpr UINT UM_VIDEO_ROTATION = WM_USER + 9;
inline constexpr UINT UM_SHOW_FRAME = WM_USER + 10;
inline constexpr UINT UM_PAINT_COMMAND = WM_USER + 11;
inline constexpr UINT UM_SCREENSHOT_DONE = WM_USER + 12;
inline constexpr UINT UM_RECORD_DONE = WM_USER + 13;
inline constexpr UINT UM_AIRPLAY_SERVER_RESULT = WM_USER + 14;
inline constexpr UINT UM_FRAME_FINISHED = WM_USER + 15;
inline constexpr UINT UM_QUERY_NO_FRAMES = WM_USER + 16;
inline constexpr UINT UM_OUTDIR_FALLBACK = WM_USER + 17;
inline constexpr UINT UM_AUDIO_INIT_FAILED = WM_USER + 20;
inline constexpr UINT UM_CLOSE_FRAME = WM_USER + 21;
inline constexpr UINT UM_DEVICE_LIST_UPDATE = WM_USER + 22;
inline constexpr UINT UM_RECORD_VOLUME = WM_USER + 23;
inline constexpr UINT UM_CREATE_SDL_WINDOW = WM_USER + 24;
inline constexpr UINT UM_CONNECT_STATE = WM_USER + 25;
// The mirror frame limit is reached (main window and iPhone page to the main window).
inline constexpr UINT UM_DEVICE_LIMIT = WM_USER + 26;
inline constexpr UINT UM_DRIVER_INSTALLED = WM_USER + 28;
inline constexpr UINT UM_USBMUXD = WM_USER + 29;
inline constexpr UINT UM_DRIVER_RESTORED = WM_USER + 30;

// UI-thread task dispatcher, picture downloads and task pool notifications.
inline constexpr UINT UM_MAIN_THREAD_TASK = 31027;
inline constexpr UINT UM_PICTURE_DOWNLOADED = WM_USER + 10001;
// An image download task to the host of its control (lParam the control).
inline constexpr UINT UM_IMAGE_LOADED = UM_PICTURE_DOWNLOADED;
// A web view to its host: wParam 0 loaded, -9999 a request failed, -9998 timed out; lParam the control.
inline constexpr UINT WM_WKEDLG_PAGE_NOTIFY = WM_USER + 133;
inline constexpr UINT WM_WKEDLG_LOAD_RESULT = WM_USER + 134;
inline constexpr UINT UM_TASKPOOL_NO_ACTIVE = 1956;
inline constexpr UINT UM_TASKPOOL_NO_WORKER = 1957;

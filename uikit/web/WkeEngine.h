#pragma once
// The web engine behind the "wkeWebkit" control: Qt WebEngine (Chromium).
//
// - WkePrepareProcess: before the QApplication exists (the engine needs
//   shared OpenGL contexts; as root Chromium's sandbox cannot start, so it is
//   switched off then, and only then, on the QApplication's command line).
// - WkeInit: once on the UI thread during start-up: WkeLoadApi, then the
//   process DPI in percent.
// - WkeLoadApi(settings): 0 when the engine cannot be used here (no
//   QApplication, or shared contexts were not prepared), else 1; makes the
//   one profile every view shares.
// - WkeShutdown: once at exit, after the last view is gone: drops the profile.
//
// Cookies and local storage persist per user under the data folder
// ($XDG_DATA_HOME/Tovanel/webengine, a folder only the user can read).
// UI thread only.
#include <string>

class QWebEngineProfile;

namespace SOUI {

void WkePrepareProcess();
void WkeInit();
int WkeLoadApi(const void* settings);
void WkeShutdown();

// True between a successful WkeLoadApi and WkeShutdown.
bool WkeIsLoaded();
// The process's one scale in percent (96 dpi gives 100), from WkeInit.
int WkeGetProcessDpiPercent();
// The profile of every view; null while the engine is not loaded.
QWebEngineProfile* WkeGetProfile();
// "<data folder>/Tovanel/cookie.dat": the folder of this file holds the
// engine's persistent store ("webengine").
std::wstring GetWkeCookiePath();

}  // namespace SOUI

#pragma once
// What the shell's windows need of the web view control, in one place: the
// sanitizer build has no web view, and there these calls find no view and do
// nothing (a page never loads, so the windows show their failed state).
// UI thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace SOUI {
class SWindow;
class EventArgs;
}  // namespace SOUI

namespace shellui {

// The page function's caller and arguments; the text returned resolves the page's promise.
using PageFunction =
    std::function<std::wstring(SOUI::SWindow* caller, const std::vector<std::wstring>& args)>;

// The control is a web view whose engine made a page.
bool HasLivePage(SOUI::SWindow* view);
// Binds a function to this view's pages only.
void BindPageFunction(SOUI::SWindow* view, const char* name, PageFunction fn, int argCount);
void RunPageScript(SOUI::SWindow* view, const std::wstring& script);
SIZE GetPageContentSize(SOUI::SWindow* view);
// The page's content size in device pixels as the page lays itself out now,
// asked of the page itself (the engine's own figure lags behind a load);
// done runs later on the UI thread, never after the view is gone. Without a
// page, done runs at once with the engine's figure.
void QueryPageContentSize(SOUI::SWindow* view, std::function<void(SIZE)> done);
void EnablePageLoadTimeout(SOUI::SWindow* view, bool enable);
// Has the view's picture drawn into its window again, now and shortly after
// (after the window changed its size around a loaded page, X11 without a
// compositor can keep showing the window's old content over a page that the
// engine has already drawn).
void RefreshPageView(SOUI::SWindow* view);
void AttachPageHost(SOUI::SWindow* view);
void DetachPageHost(SOUI::SWindow* view);
// The web view's notification event (load state codes): its id, and the code of one.
int PageNotifyEventId();
int PageNotifyCode(SOUI::EventArgs* e);
// Load state codes of that event.
inline constexpr int kPageLoaded = 1;
inline constexpr int kPageRequestFailed = 2;

}  // namespace shellui

#include "app/startup/CustomClassRegistration.h"

#include "app/frame/SCtrlControlWnd.h"
#include "app/paint/SPaintBoard.h"
#include "uikit/controls/SCtrlBlurWindow.h"
#include "uikit/controls/SCtrlIConEx.h"
#include "uikit/controls/SCtrlImgCore.h"
#include "uikit/controls/SCtrlPart.h"
#include "uikit/controls/SCtrlRealWnd.h"
#include "uikit/controls/SGifPlayer.h"
#include "uikit/controls/SImageWndEx.h"
#include "uikit/controls/SStarsRating.h"
#include "uikit/list/SHeaderCtrlEx.h"
#include "uikit/list/SMCListViewEx.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SSkin.h"
#include "uikit/soui/SWindow.h"

#include <type_traits>

#if TOVANEL_WITH_WEBVIEW
#include "uikit/web/SWkeWebkit.h"
#endif

namespace SOUI {

const wchar_t* const kCustomClassOrder[14] = {
    L"mclistviewex", L"header2",   L"part",        L"captionex",   L"wkeWebkit",
    L"imgex",        L"gifplayer", L"gif",         L"ctrlcontrol", L"iconex",
    L"ctrlimgcore",  L"realwnd2",  L"paintBoard",  L"ctrlblurwindow",
};

namespace {

// A window class only as a window, a skin class only as a skin; the result is
// not used (a class of the wrong kind is simply not registered).
template <class T>
void Register(SApplication& app, std::vector<std::wstring>& done) {
    if constexpr (std::is_base_of_v<SWindow, T>) app.RegisterWindowClass<T>();  // only when its kind is window
    else app.RegisterSkinClass<T>();                                            // only when its kind is skin
    done.emplace_back(T::GetClassName());
}

}  // namespace

std::vector<std::wstring> RegisterCustomClasses(SApplication& app, const std::function<void()>& afterFourth) {
    std::vector<std::wstring> done;
    // Each window's issue adds its line here, in this order, when its class lands:
    //  1 "mclistviewex"   SOUI::SMCListViewEx   (list controls)
    Register<SMCListViewEx>(app, done);
    //  2 "header2"        SOUI::SHeaderCtrlEx   (list controls)
    Register<SHeaderCtrlEx>(app, done);
    //  3 "part"           SOUI::SCtrlPart       (caption and part controls)
    Register<SCtrlPart>(app, done);
    //  4 "captionex"      SOUI::SCaptionEx      (caption and part controls)
    Register<SCaptionEx>(app, done);
    if (afterFourth) afterFourth();
#if TOVANEL_WITH_WEBVIEW
    Register<SWkeWebkit>(app, done);  //  5 "wkeWebkit" (not in the sanitizer build)
#endif
    Register<SImageWndEx>(app, done);  //  6 "imgex"
    //  7 "gifplayer"      SOUI::SGifPlayer      (animated GIF player)
    Register<SGifPlayer>(app, done);
    //  8 "gif"            SOUI::SSkinGif        (skin)
    Register<SSkinGif>(app, done);
    //  9 "ctrlcontrol"    SCtrlControlWnd       (input surface)
    Register<SCtrlControlWnd>(app, done);
    // 10 "iconex"         SOUI::SCtrlIConEx     (icon control)
    Register<SCtrlIConEx>(app, done);
    // 11 "ctrlimgcore"    SCtrlImgCore          (image and QR-code control)
    Register<SCtrlImgCore>(app, done);
    // 12 "realwnd2"       SCtrlRealWnd          (real-window host)
    Register<SCtrlRealWnd>(app, done);
    // 13 "paintBoard"     SOUI::SPaintBoard     (drawing board)
    Register<SPaintBoard>(app, done);
    // 14 "ctrlblurwindow" SOUI::SCtrlBlurWindow (blur control)
    Register<SCtrlBlurWindow>(app, done);
    return done;
}

void RegisterInviteCommentClasses(SApplication& app) { app.RegisterWindowClass<SStarsRating>(); }

}  // namespace SOUI

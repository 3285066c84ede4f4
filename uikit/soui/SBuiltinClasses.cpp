// The classes the toolkit knows from the start.
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SCommonCtrls.h"
#include "uikit/soui/SEditCtrls.h"
#include "uikit/soui/SHeaderCtrl.h"
#include "uikit/soui/SListView.h"
#include "uikit/soui/SMCListView.h"
#include "uikit/soui/SMenuEx.h"
#include "uikit/soui/SRealWnd.h"
#include "uikit/soui/SScrollView.h"
#include "uikit/soui/STabCtrl.h"

namespace SOUI {

namespace {
// "div" is a plain window under another name.
class SDiv : public SWindow {
    // The name is the key in the factory map, so it must differ from every other window class,
    // ignoring case. Naming SWindow as base lets GetObjDefAttrs apply its defaults to a div too.
    SOUI_CLASS_NAME(SWindow, L"div")
};
}  // namespace

// Runs inside the SApplication constructor, before any layout is read. A window class left out
// here makes CreateWindowByName return null unless it is registered elsewhere; registering a name
// again replaces its factory.
void RegisterBuiltinClasses(SApplication* app) {
    app->RegisterWindowClass<SWindow>();
    app->RegisterWindowClass<SDiv>();
    app->RegisterWindowClass<SStatic>();
    app->RegisterWindowClass<SButton>();
    app->RegisterWindowClass<SImageButton>();
    app->RegisterWindowClass<SImageWnd>();
    app->RegisterWindowClass<SIconWnd>();
    app->RegisterWindowClass<SLink>();
    app->RegisterWindowClass<SCaption>();
    app->RegisterWindowClass<SEdit>();
    app->RegisterWindowClass<SRichEdit>();
    app->RegisterWindowClass<SCheckBox>();
    app->RegisterWindowClass<SComboBox>();
    app->RegisterWindowClass<SScrollView>();
    app->RegisterWindowClass<SRealWnd>();
    app->RegisterWindowClass<STabCtrl>();
    app->RegisterWindowClass<STabPage>();
    app->RegisterWindowClass<SMenuExItem>();
    app->RegisterWindowClass<SHeaderCtrl>();
    app->RegisterWindowClass<SListView>();
    app->RegisterWindowClass<SMCListView>();
    // Skin classes live in a map of their own, so their names cannot clash with window classes.
    app->RegisterSkinClass<SSkinImgList>();
    app->RegisterSkinClass<SSkinImgFrame>();
    app->RegisterSkinClass<SSkinColorRect>();
    app->RegisterSkinClass<SSkinGif>();
}

}  // namespace SOUI

/*
 * Makes the two list controls known to the application, and does nothing when given a null
 * pointer.
 */
#include "uikit/list/ListClasses.h"

#include "uikit/list/SHeaderCtrlEx.h"
#include "uikit/list/SMCListViewEx.h"
#include "uikit/soui/SApplication.h"

namespace SOUI {

void RegisterListControls(SApplication* app) {
    if (!app) return;
    app->RegisterWindowClass<SMCListViewEx>();
    app->RegisterWindowClass<SHeaderCtrlEx>();
}

}  // namespace SOUI

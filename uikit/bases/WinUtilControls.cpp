/*
 * Corrects out-of-range combo box selections and cancels the context menus of edit controls
 * through an event subscription.
 */
#include "uikit/bases/WinUtilControls.h"

#include "uikit/soui/SEditCtrls.h"
#include "uikit/soui/SWindow.h"

namespace WinUtil {

bool CheckComboSel(SOUI::EventArgs* evt) {
    if (!evt || evt->GetID() != SOUI::EVT_CB_SELCHANGE) return false;
    auto* combo = dynamic_cast<SOUI::SComboBox*>(evt->Sender());
    if (!combo) return false;
    const int index = static_cast<SOUI::EventCBSelChange*>(evt)->nCurSel;
    // With 3 items, 0 to 2 pass; -1 or 3 puts the box on item 0.
    if (index >= 0 && index < combo->GetCount()) return true;
    combo->SetCurSel(0);
    return false;
}

void DisableEditContextMenu(SOUI::SWindow* root) {
    if (!root) return;
    for (SOUI::SWindow* child = root->GetFirstChild(); child; child = child->GetNextSibling())
        DisableEditContextMenu(child);
    // Only the class name counts, in any letter case. Controls added after this walk are not
    // covered.
    if (!SOUI::EqualNoCase(root->GetObjectClass(), L"edit")) return;
    root->subscribeEvent(SOUI::EVT_CTXMENU, [](SOUI::EventArgs* e) {
        static_cast<SOUI::EventCtxMenu*>(e)->bCancel = true;
        return true;
    });
}

}  // namespace WinUtil

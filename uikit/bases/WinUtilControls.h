#pragma once
// Small helpers for the program's dialogs that work on toolkit controls.
// UI thread only.
#include "uikit/soui/SEvents.h"

namespace SOUI {
class SWindow;
}

namespace WinUtil {

// For a combo box's selection-change event: true when the new index lies
// within the box's items; otherwise selects item 0 in the sending box (no
// new event) and returns false, so the caller stores nothing.
bool CheckComboSel(SOUI::EventArgs* evt);

// Every edit control in the tree under root (root included) cancels its
// context menu, so none opens on it. Children are handled before their
// parent.
void DisableEditContextMenu(SOUI::SWindow* root);

}  // namespace WinUtil

#pragma once
// Registers the program's list controls with the toolkit: "mclistviewex"
// (SMCListViewEx) and "header2" (SHeaderCtrlEx). The start-up registration
// calls it; tests call it before they load layouts that use them.
namespace SOUI {
class SApplication;
void RegisterListControls(SApplication* app);
}  // namespace SOUI

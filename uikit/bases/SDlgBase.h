#pragma once
// SDlgBase: base of every modal dialog of the program. Over the toolkit's
// SHostDialog it adds what SDlgBaseWnd adds (theme styles, tooltip manager,
// DPI scaling, forwarding to registered controls, minimum size) and the modal
// side:
// - DoModal registers the dialog on the modal window stack (every registered
//   application window is disabled while it runs), covers a visible owner
//   with a mask window ("LAYOUTGLOBAL:dlg_mask") that follows the owner every
//   500 ms (an owner that is shown only while the dialog runs, as the main
//   window at the end of the start-up, gets its mask when it shows), and afterwards re-enables the owner, brings it to the front and
//   gives the keyboard focus back to the control that had it;
// - DoModalAuto picks the owner from the modal stack;
// - Recall (from the stack) ends it with 100; closing it from the window
//   manager ends it with 8, as its close button does.
// The mask is 7 pixels larger than the owner on each side (the mask layout's
// own frame), except over a layered owner (its layout draws that frame
// itself) or an owner that answers UM_QUERY_OWNER_FRAME with its margins.
// UI thread only.
#include <QPointer>
#include <memory>

#include "uikit/bases/SDlgBaseWnd.h"
#include "uikit/soui/CMgrModalStack.h"

class QObject;
class QWidget;

namespace SOUI {

// Sent to the owner of a modal dialog: wParam bool* answered (false),
// lParam OwnerFrameInfo*. No window of the program answers it.
inline constexpr UINT UM_QUERY_OWNER_FRAME = WM_USER + 151;
inline constexpr UINT_PTR kMaskFollowTimerId = 2022072717;
inline constexpr UINT kMaskFollowPeriodMs = 500;
inline constexpr int kMaskFrame = 7;
inline constexpr int kDialogRecalled = 100;
inline constexpr int kDialogClosed = 8;

struct OwnerFrameInfo {
    int cornerX = -1;  // radii of the owner's rounded corners
    int cornerY = -1;
    bool hasMargins = false;  // the four margins are valid
    int marginLeft = 0;
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;
};

class SDlgBase : public SHostDialog, public IDlgRecall, public SDpiHandler<SDlgBase> {
public:
    explicit SDlgBase(const wchar_t* layoutName);
    ~SDlgBase() override;

    // The dialog's own loop while it runs modally, else the application's.
    CMessageLoop* GetMsgLoop() override;
    BOOL InitFromXml(pugi::xml_node xmlNode) override;
    // The dialog result; -1 when the window could not be created.
    int DoModal(HWND owner = nullptr) override;
    void EndDialog(int code) override;
    virtual int DoModalAuto();

    int Recall() override;
    HWND GetHwnd() override { return m_hWnd; }

    void AddMsgReceiver(SWindow* receiver) { m_parts.AddMsgReceiver(receiver); }
    void RemoveMsgReceiver(SWindow* receiver) { m_parts.RemoveMsgReceiver(receiver); }
    const SStringW& GetThemeStyleName() const { return m_parts.GetThemeStyleName(); }
    void SetThemeStyleName(const SStringW& name) { m_parts.SetThemeStyleName(name); }
    void SetUseTooltipMgr(bool use) { m_parts.m_useTooltipMgr = use; }
    bool IsInModalLoop() const { return m_inModalLoop; }
    // The mask over the owner while DoModal runs (null otherwise).
    SDlgBaseWnd* GetOwnerMask() const { return m_mask.get(); }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // Build a mask over the owner in DoModal.
    bool m_bUseOwnerMask = true;

protected:
    int OnCreate(CREATESTRUCTW* cs) override;
    void OnDestroy() override;
    // The rectangle the mask covers for an owner, and its corners.
    static CRect OwnerMaskRect(HWND owner, OwnerFrameInfo* info);
    void FollowOwner();
    // Covers m_owner with the mask (when it is visible and has none yet),
    // below this dialog. True when a mask covers it now.
    bool MakeMask();
    void DropMask();

    SHostBaseParts m_parts;
    std::shared_ptr<SDlgBaseWnd> m_mask;
    HWND m_owner = nullptr;
    // Sees the owner shown while the dialog runs (null otherwise).
    std::unique_ptr<QObject> m_ownerShowWatch;
    bool m_inModalLoop = false;
    bool m_created = false;
};

}  // namespace SOUI

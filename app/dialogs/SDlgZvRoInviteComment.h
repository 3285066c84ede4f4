#pragma once
// A small non-modal window inviting the user to give the product five stars.
// It docks at the bottom-right corner of an owner window and follows it when
// the owner moves. One instance per run: once closed it stays closed.
//
// Use: GetInstance (creates it hidden), SetProductName, send WM_INITDIALOG,
// AttachToOwner and PlaceAtOwner, then show it. UI thread only.
#include <string>

#include "uikit/bases/SDpiHandler.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/subclass/CSubclassWnd.h"

class SDlgZvRoInviteComment : public SOUI::SHostWnd, public SOUI::SDpiHandler<SDlgZvRoInviteComment> {
public:
    // The dialog, made with its (hidden) window on first use; null once it
    // has been closed in this run, or when its window cannot be made.
    static SDlgZvRoInviteComment* GetInstance();

    // The name shown in "txt_tip1" and as the window title.
    void SetProductName(const std::wstring& name) { m_productName = name; }
    const std::wstring& GetProductName() const { return m_productName; }
    // With a window: follows it (placed again whenever it moves); null detaches.
    void AttachToOwner(HWND owner);
    // Right edge 22 pixels inside the owner's, bottom edge 50 pixels above its.
    void PlaceAtOwner(HWND owner);
    // The close button's work: closed for the rest of the run.
    void Close();

    // A name at least this wide (pixels at 100 %) widens the window to the left.
    static constexpr int kNameRoom = 195;
    static constexpr int kOwnerRightGap = 22;
    static constexpr int kOwnerBottomGap = 50;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    EVENT_MAP_BEGIN()
        EVENT_ID_COMMAND(IDOK, OnStars)
        EVENT_ID_COMMAND(kIdClose, Close)
    EVENT_MAP_END2(SOUI::SHostWnd)

    void OnFinalMessage(HWND hwnd) override;

private:
    static constexpr int kIdClose = 8;  // IDCLOSE

    SDlgZvRoInviteComment();
    ~SDlgZvRoInviteComment() override;

    void OnInitDialog();
    // A click on the stars is taken and does nothing more.
    void OnStars() {}

    CSubclassWnd m_owner;
    std::wstring m_productName;
    SOUI::SWindow* m_tip = nullptr;

    static SDlgZvRoInviteComment* s_instance;
    static bool s_closed;
};

#pragma once
// SDlgTipChina: the program's message box ("LAYOUTGLOBAL:XML_TIP"): a title,
// an optional picture, lines of text and up to two buttons (OK and NO; an
// empty text hides a button) plus the caption's close button. It sizes itself
// to its text: at least 320 pixels of content width at 100 %, at most 800
// pixels of text width (wider text scrolls), optionally a limited number of
// visible lines (more lines scroll).
//
// Results: 1 OK (button or Enter), 2 NO (button or N), 8 closed (close button,
// Esc or the window manager), 100 recalled by the modal stack. A callback that
// returns false keeps the box open. Keys work whichever control of the box has
// the keyboard focus.
//
// Build, configure with the chained setters, run with DoModal or DoModalAuto:
//   SDlgTipChina(L"提示", L"确认", L"取消").AddText(L"...").DoModalAuto();
// UI thread only.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "uikit/bases/SDlgBase.h"

namespace SOUI {

class SDlgTipChina : public SDlgBase {
public:
    SDlgTipChina();
    SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText);
    SDlgTipChina(const SStringW& title, const SStringW& line1, const SStringW& line2, const SStringW& imageSkin,
                 const SStringW& okText, const SStringW& noText);
    ~SDlgTipChina() override;

    SDlgTipChina& AddText(const SStringW& line);
    SDlgTipChina& SetTitle(const SStringW& title);
    SDlgTipChina& SetOkText(const SStringW& text);
    SDlgTipChina& SetNoText(const SStringW& text);
    SDlgTipChina& SetCenter(bool center);
    SDlgTipChina& SetOkCallback(std::function<bool()> callback);
    SDlgTipChina& SetNoCallback(std::function<bool()> callback);
    SDlgTipChina& SetUseEdit(bool useEdit);
    // Height limit of the text area in lines (-1 all; 0 the number of lines).
    SDlgTipChina& SetMaxLines(int lines);
    SDlgTipChina& SetOwnerMask(bool useMask);
    bool IsTopmost() const { return m_topmost; }
    SDlgTipChina& SetTopmost(bool topmost);
    // Lays the box out again while it runs (the lines are rebuilt from empty).
    SDlgTipChina& SetFlagAndRelayout(int flag);
    // Centres the box on its parent (the owner or its mask); topmost boxes
    // come to the front and stay on top.
    virtual void PlaceWindow();

    const std::vector<SStringW>& GetLines() const { return m_lines; }
    int GetMaxWidth() const { return m_maxWidth; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_ok", OnOk)
        EVENT_NAME_COMMAND(L"btn_no", OnNo)
        EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_MAP_END2(SDlgBase)

    void OnOk();
    void OnNo();
    void OnClose();
    // IDCANCEL from the window system is a close, never the NO answer.
    void OnCancel() override { OnClose(); }
    void OnDestroy() override;

    LRESULT OnInitDialog(HWND hWnd, WPARAM wParam, LPARAM lParam);
    void Relayout();
    void AdjustWidth();
    // One line control in "wnd_tip"; null for an empty line.
    SWindow* CreateLine(const SStringW& line);

    bool m_topmost = false;
    SStringW m_title;
    SStringW m_imageSkin;
    SStringW m_okText;
    SStringW m_noText;
    std::vector<SStringW> m_lines;
    std::function<bool()> m_onOk;
    std::function<bool()> m_onNo;
    int m_maxLines = -1;
    int m_maxWidth = 800;
    int m_minContentWidth = 320;
    bool m_center = false;
    bool m_initialised = false;
    bool m_useEdit = true;

    SWindow* m_titleName = nullptr;
    SWindow* m_imgTip = nullptr;
    SWindow* m_wndTip = nullptr;
    SWindow* m_wndBkgnd = nullptr;
    SWindow* m_btnOk = nullptr;
    SWindow* m_btnNo = nullptr;
    SWindow* m_btnClose = nullptr;
    QObject* m_keyFilter = nullptr;
};

}  // namespace SOUI

#pragma once
// The drawing palette: a small tool window beside a mirror frame while the
// drawing board is on, with the pen colour (a menu of seven swatches), undo
// and clear. Every choice goes to its frame as UM_PAINT_COMMAND (0 colour,
// 1 undo, 2 clear), and keys typed in the palette go on to the frame.
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/paint/PaintPalette.h"
#include "uikit/bases/SDlgBaseWnd.h"
#include "uikit/soui/SMenuEx.h"

class SDlgPaint : public SOUI::SDlgBaseWnd {
public:
    // frame: the window the commands and keys go to (not owned).
    explicit SDlgPaint(HWND frame);
    ~SDlgPaint() override;

    enum PaintCommand { kSetColor = 0, kUndo = 1, kClear = 2 };

    SOUI::COLORREF GetColor() const { return m_color; }
    int GetColorIndex() const { return m_colorIndex; }
    // Full-screen look ("wnd_max_paint") or the normal one.
    void SetFullScreenStyle(bool fullScreen);
    bool IsFullScreenStyle() const { return m_fullScreen; }
    HWND GetFrame() const { return m_frame; }

    // The open colour menu, or null (for the frame's tests and the menu's own swatch events).
    SOUI::SMenuEx* GetColorMenu() const { return m_menu.get(); }
    // Milliseconds of a steady clock; tests replace it.
    void SetClock(std::function<int64_t()> nowMs) { m_nowMs = std::move(nowMs); }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    EVENT_MAP_BEGIN()
        EVENT_NAME_HANDLER(L"btn_selectcolor", SOUI::EVT_LBUTTONDOWN, OnSelectColor)
        EVENT_HANDLER(SOUI::EVT_LBUTTONDOWN, OnSwatchDown)
        EVENT_NAME_COMMAND(L"btn_last", OnUndo)
        EVENT_NAME_COMMAND(L"btn_clean", OnClean)
    EVENT_MAP_END2(SOUI::SDlgBaseWnd)

    void OnSelectColor(SOUI::EventArgs* e);
    void OnSwatchDown(SOUI::EventArgs* e);
    void OnUndo();
    void OnClean();

private:
    void SendCommand(PaintCommand command);
    SOUI::SWindow* Variant(bool fullScreen) const;

    HWND m_frame;
    std::unique_ptr<SOUI::SMenuEx> m_menu;
    PaintPalette::ColorMenuGate m_menuGate;
    std::function<int64_t()> m_nowMs;
    int m_colorIndex = 1;
    SOUI::COLORREF m_color;
    bool m_fullScreen = false;
};

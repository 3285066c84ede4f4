/*
 * Runs the pen colour menu and reports each choice to the frame by a sent message. A press on the
 * colour button opens the menu and stays inside its tracking loop; a swatch press arrives during
 * that loop, ends the menu, stores the colour and sends the command. m_menu is set only while the
 * menu is open, so it also serves as the test for a nested press.
 */
#include "app/paint/SDlgPaint.h"

#include <chrono>

#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"

using namespace SOUI;

namespace {

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int kMaxMenuOffset = 44;    // the dark menu opens left of the palette, this wide
constexpr int kNormalMenuOverlap = 7;  // the light one overlaps the palette's right edge

}  // namespace

SDlgPaint::SDlgPaint(HWND frame)
    : SDlgBaseWnd(L"LAYOUT:XML_PAINTWND"),
      m_frame(frame),
      m_nowMs(SteadyNowMs),
      m_color(PaintPalette::SwatchColor(1)) {}

SDlgPaint::~SDlgPaint() {
    if (m_menu) m_menu->EndMenu(0);
}

SWindow* SDlgPaint::Variant(bool fullScreen) const {
    return FindChildByName(fullScreen ? L"wnd_max_paint" : L"wnd_normal_paint");
}

void SDlgPaint::SetFullScreenStyle(bool fullScreen) {
    // The other look is hidden before the wanted one is shown. A look the layout lacks is skipped,
    // but the flag still changes.
    if (SWindow* w = Variant(!fullScreen)) w->SetVisible(FALSE, TRUE);
    if (SWindow* w = Variant(fullScreen)) w->SetVisible(TRUE, TRUE);
    m_fullScreen = fullScreen;
}

BOOL SDlgPaint::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID) {
    if (dwMsgMapID == 0 && uMsg == WM_KEYDOWN) {
        // The palette takes the focus when clicked; the frame's keys (Esc in full screen) still work.
        lResult = ::SendMessageW(m_frame, WM_KEYDOWN, wParam, lParam);
        return TRUE;
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SDlgPaint::OnSelectColor(EventArgs* e) {
    if (m_menu || !m_menuGate.ShouldOpen(m_nowMs())) return;
    auto menu = std::make_unique<SMenuEx>();
    if (!menu->LoadMenu(m_fullScreen ? L"SMENUEX:menu_max_color" : L"SMENUEX:menu_normal_color")) return;
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    const int scale = GetScale();
    // At scale 150 the full-screen menu starts 44 * 150 / 100 = 66 pixels left of the palette's
    // left edge.
    const int x = m_fullScreen ? rc.left - kMaxMenuOffset * scale / 100 : rc.right - kNormalMenuOverlap;
    SWindow* button = e->Sender();
    // Taken before the menu runs, because the button may be destroyed while it is open; afterwards
    // the flag tells whether the button may still be touched.
    const auto alive = button->AliveFlag();
    button->ModifyState(WndState_PushDown, 0, TRUE);
    m_menu = std::move(menu);
    m_menu->TrackPopupMenu(TPM_RETURNCMD, x, rc.top, m_hWnd, scale);
    if (*alive) button->ModifyState(0, WndState_PushDown, TRUE);
    ::SetForegroundWindow(m_frame);
    // With closing at 1000 ms, a press at 1020 is refused and moves the stored time to 970, so a
    // press at 1021 opens the menu.
    m_menuGate.MenuClosed(m_nowMs());
    m_menu.reset();
}

void SDlgPaint::OnSwatchDown(EventArgs* e) {
    SWindow* swatch = e->Sender();
    const int data = swatch ? static_cast<int>(swatch->GetUserData()) : 0;
    // Presses on anything but a swatch of the open menu are the toolkit's.
    if (!m_menu || !PaintPalette::SwatchName(data) || e->nameFrom != PaintPalette::SwatchName(data)) {
        e->bubbleUp = true;
        return;
    }
    // The menu object must survive this call: OnSelectColor is still inside its TrackPopupMenu and
    // frees it after that returns.
    m_menu->EndMenu(0);
    m_colorIndex = data;
    m_color = PaintPalette::SwatchColor(data);
    // Both looks get the new icon, so switching between them later needs no update. Icons count
    // from 0: swatch 3 shows icon 2.
    for (bool full : {false, true}) {
        SWindow* variant = Variant(full);
        if (auto* img = variant ? variant->FindChildByName2<SImageWnd>(L"img_selectcolor") : nullptr)
            img->SetIcon(data - 1);
    }
    // The message carries no colour, so m_color must be set before it goes out for GetColor to
    // give the new one.
    SendCommand(kSetColor);
}

void SDlgPaint::OnUndo() { SendCommand(kUndo); }

void SDlgPaint::OnClean() { SendCommand(kClear); }

void SDlgPaint::SendCommand(PaintCommand command) {
    ::SendMessageW(m_frame, UM_PAINT_COMMAND, static_cast<WPARAM>(command), 0);
}

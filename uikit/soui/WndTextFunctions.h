#pragma once
// Text measuring and shortening in a control's font, and small control
// helpers. An empty area rectangle (all 0) stands for the control's client
// rectangle (the window rectangle less its style margins). Nothing here
// reports errors: a null window or a missing render target gives the neutral
// result (a zero size, the text unchanged, false). UI thread only.
#include "foundation/ui/RectScale.h"
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SComboBox;

// The text laid out as the window draws it (its font, its line mode); (0, 0)
// for an empty text or a null window.
SIZE MeasureTextSize(SWindow* window, const SStringW& text);

// front + "..." + back, each half at most (w - width("...")) / 2 wide; the
// text unchanged when it is narrower than w; empty when w < width("...").
SStringW EllipsisMiddle(const SStringW& text, SWindow* window, RECT area);
// The longest name prefix + "... " + extension that fits; without a '.' the
// result of EllipsisEnd; empty when not one character of the name fits.
SStringW EllipsisFileName(SWindow* window, const SStringW& text, RECT area);
// The text, or its longest prefix + "..." that is at most w wide, or empty.
SStringW EllipsisEnd(SWindow* window, const SStringW& text, RECT area);
// A path shortened to the window's width by putting "..." in place of middle
// components (the first component and the file name stay while they fit).
SStringW CompactPathText(SWindow* window, const SStringW& text);

// Sets the edit's text and tip without notifications; when it has the focus
// its selection is kept (an empty old selection becomes "all").
void SetEditTextKeepSel(SWindow* edit, const SStringW& text);
// Selects the first item whose text equals text exactly.
bool SelectComboItemByText(SComboBox* combo, const SStringW& text);

// Installs the toolkit's CalcWindowTextSize for the foundation's hook
// (SApplication does it when it is made).
void InstallTextMeasurePort();
void RemoveTextMeasurePort();

}  // namespace SOUI

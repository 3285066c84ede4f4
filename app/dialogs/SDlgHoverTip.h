#pragma once
// The settings window's hint beside its "全屏去黑边" help mark: a borderless
// panel that the settings window creates once, shows while the mouse rests on
// the mark and hides again. It never takes the keyboard focus (showing it
// must not end the hover that showed it) and deletes itself when its window
// is gone, so its owner keeps only the handle. UI thread only.
#include "uikit/bases/SDlgBaseWnd.h"

class SDlgHoverTip : public SOUI::SDlgBaseWnd {
public:
    SDlgHoverTip();

    // Creates the (hidden) window owned by owner and initialises it; null when
    // the window could not be made (the object is then gone too).
    static HWND CreateFor(HWND owner);

protected:
    void OnFinalMessage(HWND hwnd) override;
};

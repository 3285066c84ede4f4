#pragma once
// The receiving end of a window handle: the layer calls WindowProc for every
// message of the window (on the window's thread) and OnFinalMessage once, as
// the very last call, after WM_NCDESTROY and after every WindowProc frame of
// the window has returned, so an object may delete itself there.
#include "platform/WinMessage.h"

class IWindowProc {
public:
    virtual ~IWindowProc() = default;
    virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) = 0;
    virtual void OnFinalMessage(HWND /*hwnd*/) {}
};

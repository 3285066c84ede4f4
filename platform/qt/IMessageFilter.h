#pragma once
// A hook that sees every posted message (and WM_TIMER) that the innermost
// running message loop of its thread is about to dispatch; TRUE eats it.
#include "platform/WinUser.h"

class IMessageFilter {
public:
    virtual ~IMessageFilter() = default;
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

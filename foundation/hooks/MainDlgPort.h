#pragma once
// What the engine needs of the main window, without any window code: its
// handle (for posted notices such as UM_AUDIO_INIT_FAILED) and the
// simulated-keyboard setting. The application installs its main window as the
// port at start-up; until then (and in engine tests) a default port answers:
// no window, simulated keyboard off.
#include "platform/WinTypes.h"

class IMainDlgPort {
public:
    virtual ~IMainDlgPort() = default;
    // Any thread.
    virtual HWND GetHwnd() = 0;
    // Any thread: the [PUBLIC] keyboard setting as it is now.
    virtual bool IsSimulatedKeyboard() = 0;
};

// Installed on the UI thread at start-up (tests may install their own).
void SetMainDlgPort(IMainDlgPort* port);
// Never null.
IMainDlgPort* GetMainDlg();

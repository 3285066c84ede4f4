#pragma once
// The system message box the foundation raises (MessageBoxFmt) shown as a Qt
// message box: the text, the caption, an OK button (and Cancel with
// MB_OKCANCEL); MB_SYSTEMMODAL makes it modal for the whole program. Calls
// from other threads wait while the UI thread shows it. Install once the
// QApplication exists (the program does it at start-up).
#include "foundation/hooks/MessageBoxPort.h"

namespace SOUI {

inline constexpr UINT MB_OKCANCEL = 0x00000001;

class SMessageBoxPort : public IMessageBoxPort {
public:
    int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override;
};

// Installs one process-wide port (SetMessageBoxPort); null uninstalls.
void InstallMessageBoxPort(bool install = true);

}  // namespace SOUI

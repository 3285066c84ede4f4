#pragma once
// The folder picker of the settings window. By default Qt's own (not the
// desktop's) folder dialog; tests install their own picker to answer it.
// UI thread only.
#include <string>
#include <vector>

#include "platform/WinError.h"
#include "platform/WinTypes.h"

class IFolderPicker {
public:
    virtual ~IFolderPicker() = default;
    // Appends the chosen folders to paths; S_OK when at least one was chosen,
    // a failure result (cancelled, no dialog) otherwise.
    virtual HRESULT Pick(HWND owner, bool single, const std::wstring& startFolder,
                         std::vector<std::wstring>& paths) = 0;
};

// The result of a picker the user closed without choosing.
inline constexpr HRESULT kFolderPickCancelled = HRESULT_FROM_WIN32(1223);

// The picker in use (a test's, else Qt's).
HRESULT PickFolders(HWND owner, bool single, const std::wstring& startFolder, std::vector<std::wstring>& paths);
// Installs a picker (null: Qt's again). The caller keeps it alive while set.
void SetFolderPicker(IFolderPicker* picker);

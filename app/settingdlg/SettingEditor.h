#pragma once
// What the settings window does to the settings, apart from the window: the
// table of its controls and the settings they edit, the output-folder rule,
// start with login, and saving when the window closes. The window stays a
// thin layer of events over this. UI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class MirrorSetting;

// One control of the settings window and the setting it edits.
struct SettingControl {
    enum Kind {
        ComboIndex,       // the selected index is the setting
        ComboTrueAtZero,  // index 0 ("启用") is true, 1 ("关闭") false
        Check,            // the check box's state
    };
    const wchar_t* control;  // the control's name in the layout
    const wchar_t* key;      // the setting's key in config.ini
    Kind kind;
    int itemCount;  // the combo box's items (0 for a check box)
    int32_t MirrorSetting::*intField;
    bool MirrorSetting::*boolField;
};

class SettingEditor {
public:
    // The settings object stays the caller's and must outlive the editor.
    explicit SettingEditor(MirrorSetting& setting);

    // Every control that stores a setting (not the folder, start with login
    // or the adb address), in the window's order.
    static const std::vector<SettingControl>& Controls();
    static const SettingControl* FindControl(const std::wstring& control);

    // The index a combo box shows for the current settings; -1 for no such box.
    int SelectionFor(const std::wstring& control) const;
    // The state a check box shows for the current settings.
    bool CheckFor(const std::wstring& control) const;

    // A combo box's new selection: false (and nothing stored) for an unknown
    // box or an index outside its items.
    bool StoreSelection(const std::wstring& control, int index);
    // A check box's new state: false for an unknown box.
    bool StoreCheck(const std::wstring& control, bool checked);

    // The folder a picked path stands for: one trailing "/" dropped, then
    // "/Tovanel投屏" appended unless the folder already is one of that name.
    static std::wstring OutputFolderFor(const std::wstring& picked);
    // Stores the output folder for the first picked path and returns it;
    // nothing when no path was picked.
    std::optional<std::wstring> StorePickedFolders(const std::vector<std::wstring>& picked);

    // Start with login: writes the entry for command (or removes it), then
    // reads it back. The setting and the returned state are what is really in
    // place; failed is set when that differs from what was asked.
    struct AutoStartResult {
        bool enabled;
        bool failed;
    };
    AutoStartResult ApplyAutoStart(bool wanted, const std::wstring& command);
    // The command start with login runs: this program's path.
    static std::wstring AutoStartCommand();

    // Writes the settings to their file. The settings window's owner calls
    // this when the window closes, so that a later crash loses nothing.
    bool SaveOnClose();

    MirrorSetting& Setting() { return m_setting; }

private:
    MirrorSetting& m_setting;
};

inline constexpr const wchar_t kProductFolderName[] = L"Tovanel投屏";
// Told when start with login could not be changed.
inline constexpr const wchar_t kAutoStartFailedText[] = L"开机自启动设置失败";

// The running program's full path ("" when it cannot be read).
std::wstring GetProgramPath();

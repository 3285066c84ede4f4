/*
 * Translates between the settings window's controls and the fields of the caller's MirrorSetting.
 * One table ties each control name to a field through a member pointer, and the read and store
 * methods look their row up there and act by its kind. Stores change only the object in memory;
 * SaveOnClose writes the file. The output folder and autostart have no row and go through
 * StorePickedFolders and ApplyAutoStart.
 */
#include "app/settingdlg/SettingEditor.h"

#include "app/setting/MirrorSetting.h"
#include "foundation/system/SystemFunctions.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"

namespace {

using C = SettingControl;

// The kind decides which member pointer is followed: ComboIndex uses the int field, Check and
// ComboTrueAtZero the bool field, and the other is null. The number is the count of combo items
// and bounds what StoreSelection accepts, so it must match the layout's list.
const std::vector<SettingControl> kControls = {
    {L"cbx_resoulution", L"resoulution", C::ComboIndex, 4, &MirrorSetting::resoulution, nullptr},
    {L"cbx_maxframe", L"framenum", C::ComboIndex, 3, &MirrorSetting::framenum, nullptr},
    {L"check_fullrender", L"fullrender", C::Check, 0, nullptr, &MirrorSetting::fullrender},
    {L"cbx_screenfmt", L"screenfmt", C::ComboIndex, 3, &MirrorSetting::screenfmt, nullptr},
    {L"cbx_recordfmt", L"recordfmt", C::ComboIndex, 5, &MirrorSetting::recordfmt, nullptr},
    {L"cbx_recordquality", L"recordqualit", C::ComboIndex, 3, &MirrorSetting::recordqualit, nullptr},
    {L"cbx_audio", L"audio", C::ComboIndex, 2, &MirrorSetting::audio, nullptr},
    {L"cbx_hardcord", L"HwEncoderFlag", C::ComboTrueAtZero, 2, nullptr, &MirrorSetting::HwEncoderFlag},
    {L"cbx_adbcontrol", L"adbcontrol", C::ComboTrueAtZero, 2, nullptr, &MirrorSetting::adbcontrol},
    {L"cbx_androidovertime", L"AndroidOverTime", C::ComboIndex, 3, &MirrorSetting::AndroidOverTime, nullptr},
    {L"check_autowifiadb", L"autowifiadb", C::Check, 0, nullptr, &MirrorSetting::autowifiadb},
    {L"cbx_keyboard", L"keyboard", C::ComboTrueAtZero, 2, nullptr, &MirrorSetting::keyboard},
};

}  // namespace

SettingEditor::SettingEditor(MirrorSetting& setting) : m_setting(setting) {}

const std::vector<SettingControl>& SettingEditor::Controls() { return kControls; }

const SettingControl* SettingEditor::FindControl(const std::wstring& control) {
    for (const SettingControl& c : kControls) {
        if (control == c.control) return &c;
    }
    return nullptr;
}

int SettingEditor::SelectionFor(const std::wstring& control) const {
    const SettingControl* c = FindControl(control);
    if (!c || c->kind == C::Check) return -1;
    // Item 0 stands for true, the reverse of the usual bool-to-int conversion; StoreSelection maps
    // it back the same way.
    if (c->kind == C::ComboTrueAtZero) return m_setting.*(c->boolField) ? 0 : 1;
    return m_setting.*(c->intField);
}

bool SettingEditor::CheckFor(const std::wstring& control) const {
    const SettingControl* c = FindControl(control);
    return c && c->kind == C::Check && m_setting.*(c->boolField);
}

bool SettingEditor::StoreSelection(const std::wstring& control, int index) {
    const SettingControl* c = FindControl(control);
    // Also turns down -1, a combo box without a selection. With five items, cbx_recordfmt takes 0
    // to 4.
    if (!c || c->kind == C::Check || index < 0 || index >= c->itemCount) return false;
    if (c->kind == C::ComboTrueAtZero) {
        m_setting.*(c->boolField) = index == 0;
    } else {
        m_setting.*(c->intField) = index;
    }
    return true;
}

bool SettingEditor::StoreCheck(const std::wstring& control, bool checked) {
    const SettingControl* c = FindControl(control);
    if (!c || c->kind != C::Check) return false;
    m_setting.*(c->boolField) = checked;
    return true;
}

std::wstring SettingEditor::OutputFolderFor(const std::wstring& picked) {
    std::wstring path = picked;
    // Drops one trailing slash, so the join below does not double it: "/a/b/" becomes "/a/b", and
    // the root "/" becomes empty and gets its slash back.
    if (!path.empty() && path.back() == L'/') path.pop_back();
    // A folder that already bears the product name is used as it is, so picking the current output
    // folder again does not nest another inside it.
    if (WinUtil::GetFileTitle(path) != kProductFolderName) {
        path += L"/";
        path += kProductFolderName;
    }
    return path;
}

std::optional<std::wstring> SettingEditor::StorePickedFolders(const std::vector<std::wstring>& picked) {
    if (picked.empty() || picked.front().empty()) return std::nullopt;
    // Only the first folder counts; the returned path is the completed one, which the window then
    // shows.
    m_setting.outdir = OutputFolderFor(picked.front());
    return m_setting.outdir;
}

SettingEditor::AutoStartResult SettingEditor::ApplyAutoStart(bool wanted, const std::wstring& command) {
    SetAutoRun(wanted, MirrorSetting::kAutoRunName, command);
    // What counts is what a login will find, whatever the write reported.
    const bool enabled = IsAutoRun(MirrorSetting::kAutoRunName);
    m_setting.autostart = enabled;
    // Failure means a mismatch with the wish: wanted true but no entry found gives {false, true},
    // and the setting holds false.
    return {enabled, enabled != wanted};
}

// The entry writer quotes the path itself; quotes here would become part of
// the program's name.
std::wstring SettingEditor::AutoStartCommand() { return GetProgramPath(); }

bool SettingEditor::SaveOnClose() { return m_setting.Save(); }

// Returns an empty string when the module path cannot be obtained.
std::wstring GetProgramPath() {
    std::wstring path;
    return GetModulePath(path) ? path : std::wstring();
}

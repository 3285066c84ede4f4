/*
 * Lets the user choose folders through an exchangeable picker. PickFolders forwards to the
 * installed g_picker, or to the Qt dialog while none is installed, and the chosen folders are
 * appended to the caller's list. A plain global pointer holds the choice, without any locking.
 */
#include "app/settingdlg/FolderPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/qt/CQtWindowBackend.h"

namespace {

class QtFolderPicker : public IFolderPicker {
public:
    HRESULT Pick(HWND owner, bool single, const std::wstring& startFolder,
                 std::vector<std::wstring>& paths) override {
        QWidget* parent = owner ? CQtWindowBackend::Instance().GetWidget(owner) : nullptr;
        QFileDialog dialog(parent);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        const QString start = QString::fromStdWString(startFolder);
        // An empty or vanished start folder leaves the dialog at its own default place.
        if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
        // Leaves paths untouched, so a caller can tell a cancel by the empty list alone.
        if (dialog.exec() != QDialog::Accepted) return kFolderPickCancelled;
        QStringList chosen = dialog.selectedFiles();
        if (single && chosen.size() > 1) chosen = chosen.mid(0, 1);
        bool any = false;
        for (const QString& path : chosen) {
            // Only folders that exist count, as the dialog's must-exist rule.
            if (!QFileInfo(path).isDir()) continue;
            // cleanPath resolves ".." and drops a trailing slash: "/a/b/../c/" becomes "/a/c".
            paths.push_back(QDir::cleanPath(path).toStdWString());
            any = true;
        }
        return any ? S_OK : E_FAIL;
    }
};

QtFolderPicker g_qtPicker;
IFolderPicker* g_picker = nullptr;

}  // namespace

HRESULT PickFolders(HWND owner, bool single, const std::wstring& startFolder, std::vector<std::wstring>& paths) {
    IFolderPicker* picker = g_picker ? g_picker : &g_qtPicker;
    return picker->Pick(owner, single, startFolder, paths);
}

void SetFolderPicker(IFolderPicker* picker) { g_picker = picker; }

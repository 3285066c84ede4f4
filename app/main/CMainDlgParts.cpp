// The program's own pieces of the main window: its pages, bars, settings
// dialog and frame factory. A piece whose class is not part of the program
// yet answers null, and the main window runs without it.
#include "app/main/CMainDlg.h"
#include "uikit/controls/SCtrlPart.h"

namespace {

class ProgramMainDlgParts : public IMainDlgParts {
public:
    std::unique_ptr<CPageHandlerBase> MakeAndroidPage(CMainDlg&) override { return nullptr; }
    std::unique_ptr<CPageHandlerBase> MakeIOSPage(CMainDlg&) override { return nullptr; }
    std::unique_ptr<CPageHandlerBase> MakeDevicePage(CMainDlg&) override { return nullptr; }
    std::unique_ptr<SOUI::ISCtrlPartHandler> MakeCaptionBar(CMainDlg&, SOUI::SWindow*) override { return nullptr; }
    std::unique_ptr<SOUI::ISCtrlPartHandler> MakeBottomBar(CMainDlg&, SOUI::SWindow*) override { return nullptr; }
    std::unique_ptr<IMainDlgFrames> MakeFrames(CMainDlg&) override { return nullptr; }
    void StartAndroidPage(CPageHandlerBase&) override {}
    int StartAirPlay(CPageHandlerBase&) override { return 0; }
    void RunSettingsDialog(CMainDlg&) override {}
    bool IsClosingForUpdate(SOUI::ISCtrlPartHandler&) override { return false; }
    int QueryClose(SOUI::ISCtrlPartHandler&, bool) override { return 1; }
};

}  // namespace

std::unique_ptr<IMainDlgParts> MakeProgramMainDlgParts() { return std::make_unique<ProgramMainDlgParts>(); }

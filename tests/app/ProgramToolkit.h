#pragma once
// The toolkit as the program's start-up sets it up, for window tests that use
// the program's own resources: Qt with the window backend, layouts in dp, the
// program's control classes and named ids, its resources and global definitions.
#include <memory>

#include "app/resources/NamedIds.h"
#include "app/shellui/ShellLinks.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SLayoutSize.h"
#include "uikit/soui/ThemeLoader.h"

namespace xt {

// Makes the application; `program` and `globals` receive the program's
// resource provider and global definitions, which the caller holds.
inline std::unique_ptr<SOUI::SApplication> StartProgramToolkit(std::unique_ptr<SOUI::IResProvider>& program,
                                                                SOUI::SGlobalUiLoaders& globals) {
    EnsureQApplication();
    CQtWindowBackend::Install();
    SOUI::SLayoutSize::setDefUnit(SOUI::SLayoutSize::dp);
    auto app = std::make_unique<SOUI::SApplication>(L"MainClsTovanel");
    SOUI::RegisterCustomClasses(*app);
    program = SOUI::CreateExeResProvider();
    app->InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
    app->AddResProvider(program.get(), L"uidef:xml_init");
    SOUI::LoadGlobalUiDefinitions(globals, SOUI::kExeResRoot);
    shellui::InstallProgramLinks(*app);
    return app;
}

}  // namespace xt

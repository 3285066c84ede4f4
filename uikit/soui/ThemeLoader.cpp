/*
 * Loads two language documents into the application's translator manager and opens the program's
 * own resources as a provider. The first document decides the current language; the second only
 * adds texts, and is looked up while the extra provider is registered.
 */
#include "uikit/soui/ThemeLoader.h"

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SObject.h"

namespace SOUI {

std::unique_ptr<IResProvider> CreateExeResProvider() {
    auto provider = std::make_unique<SResProviderFiles>();
    provider->Init(kExeResRoot);
    return provider;
}

bool LoadLanguage(const std::wstring& name, const std::wstring& type, const std::wstring& secondName,
                  const std::wstring& secondType) {
    SApplication& app = SApplication::getSingleton();
    STranslatorMgr* translators = app.GetTranslator();
    pugi::xml_document first;
    const bool firstLoaded = app.LoadXmlDocument(first, name, type);
    if (firstLoaded) {
        pugi::xml_node lang = first.child("language");
        if (translators->InstallTranslator(lang)) translators->SetLanguage(Utf8ToW(lang.attribute("name").value()));
    }
    std::unique_ptr<IResProvider> exe = CreateExeResProvider();
    // The application gets a plain pointer while this function keeps ownership, so the provider
    // must be removed again before exe goes out of scope.
    app.AddResProvider(exe.get());
    pugi::xml_document second;
    const bool secondLoaded = app.LoadXmlDocument(second, secondName, secondType);
    if (secondLoaded) {
        // The current language is noted before installing and set again afterwards, so the second
        // document cannot change it.
        const SStringW current = translators->GetLanguage();
        translators->InstallTranslator(second.child("language"));
        translators->SetLanguage(current);
    }
    // Fonts are not part of our translators, so the font pool has nothing to re-apply.
    app.RemoveResProvider(exe.get());
    return firstLoaded && secondLoaded;
}

}  // namespace SOUI

/*
 * Turns one named XML document of a module into global UI definitions. Each loader registers its
 * own file provider with the application, has the application find and parse the document, then
 * passes the section for its kind to the matching pool or table. The two free functions fill and
 * empty a whole set of loaders.
 */
#include "app/startup/SSouiResourceLoader.h"

#include <pugixml.hpp>

#include "foundation/hooks/ThemeNames.h"
#include "uikit/bases/ThemeStyles.h"

namespace SOUI {

SSouiResourceLoader::~SSouiResourceLoader() {
    if (!m_provider) return;
    // The application holds a raw pointer, so it must drop it before the provider is freed; a null
    // singleton leaves nothing to unregister.
    if (SApplication* app = SApplication::getSingletonPtr()) app->RemoveResProvider(m_provider.get());
    m_provider.reset();
}

bool SSouiResourceLoader::Load(const SStringW& module, const SStringW& resName, int providerType) {
    SApplication& app = SApplication::getSingleton();
    if (!m_provider) {
        if (providerType != kModuleResources) return false;
        m_provider = std::make_unique<SResProviderFiles>();
        app.AddResProvider(m_provider.get());
    }
    m_provider->Init(module);

    const int colon = resName.Find(L':');
    // For "UIDEFGLOBAL:global_skin" colon is 11: Left(11) is the type, Mid(12) the name. A missing
    // colon gives -1 and fails like an empty type.
    if (colon <= 0 || colon == resName.GetLength() - 1 || resName.Find(L':', colon + 1) >= 0) return false;
    pugi::xml_document doc;
    if (!app.LoadXmlDocument(doc, resName.Mid(colon + 1), resName.Left(colon))) return false;

    switch (m_kind) {
        case kStyle:
            app.GetDefaultStylePool()->Init(doc.child("style"));
            break;
        case kThemeStyle:
            LoadThemeStyles(doc.child("themeStyle"), GetThemeName(), nullptr);
            break;
        case kSkin:
            app.GetDefaultSkinPool()->LoadSkins(doc.child("skin"));
            break;
        case kColor:
            app.LoadColors(doc.child("color"));
            break;
        case kString:
            app.LoadStrings(doc.child("string"));
            break;
    }
    return true;
}

// Load results are ignored, so one failed document does not stop the others.
void LoadGlobalUiDefinitions(SGlobalUiLoaders& loaders, const SStringW& module) {
    loaders.skin = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kSkin);
    loaders.style = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kStyle);
    loaders.color = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kColor);
    loaders.themeStyle = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kThemeStyle);
    const int type = SSouiResourceLoader::kModuleResources;
    loaders.skin->Load(module, L"UIDEFGLOBAL:global_skin", type);
    loaders.style->Load(module, L"UIDEFGLOBAL:global_style", type);
    loaders.color->Load(module, L"UIDEFGLOBAL:global_color", type);
    loaders.themeStyle->Load(module, L"UIDEFGLOBAL:global_theme_style", type);
}

// A loader also held elsewhere lives on, with its provider, until its last owner lets go.
void ReleaseGlobalUiDefinitions(SGlobalUiLoaders& loaders) {
    loaders.skin.reset();
    loaders.style.reset();
    loaders.themeStyle.reset();
    loaders.string.reset();
    loaders.color.reset();
}

}  // namespace SOUI

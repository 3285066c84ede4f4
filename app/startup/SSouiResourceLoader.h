#pragma once
// The global UI definitions (skins, styles, colours, theme styles) that every
// window uses, each loaded by its own loader from the program's resources.
// A loader keeps the resource provider it made and takes it out of the
// application when it is destroyed, so the loaders must go before the
// application object. UI thread only.
#include <memory>

#include "uikit/soui/SApplication.h"

namespace SOUI {

class SSouiResourceLoader {
public:
    // What a loader puts where.
    enum Kind {
        kStyle = 0,       // the "style" child -> the default style pool
        kThemeStyle = 1,  // the current theme's section of "themeStyle" -> the default style pool
        kSkin = 2,        // the "skin" child -> the default skin pool
        kColor = 3,       // the "color" child -> the named colours
        kString = 4,      // the "string" child -> the named strings
    };
    // Provider types: the resources of a module (here: a resource root such
    // as SOUI::kExeResRoot).
    enum ProviderType { kModuleResources = 0 };

    explicit SSouiResourceLoader(Kind kind) : m_kind(kind) {}
    ~SSouiResourceLoader();
    SSouiResourceLoader(const SSouiResourceLoader&) = delete;
    SSouiResourceLoader& operator=(const SSouiResourceLoader&) = delete;

    // resName is "TYPE:name" (e.g. "UIDEFGLOBAL:global_skin"). The first call
    // makes the provider and adds it to the application; every call points it
    // at module. False when the provider type is unknown, the name is not two
    // parts split by ':', or the document does not load (the provider stays).
    bool Load(const SStringW& module, const SStringW& resName, int providerType);

    Kind GetKind() const { return m_kind; }
    IResProvider* GetResProvider() const { return m_provider.get(); }

private:
    Kind m_kind;
    std::unique_ptr<SResProviderFiles> m_provider;
};

// The loader set of the program: five shared slots, the string slot unused.
struct SGlobalUiLoaders {
    std::shared_ptr<SSouiResourceLoader> skin, style, themeStyle, string, color;
};

// Fills the skin, style, colour and theme-style slots with new loaders (made
// in that order) and loads "UIDEFGLOBAL:global_skin", "global_style",
// "global_color" and "global_theme_style", in that order, from module.
void LoadGlobalUiDefinitions(SGlobalUiLoaders& loaders, const SStringW& module);
// Empties every slot; each loader released takes its provider out of the application.
void ReleaseGlobalUiDefinitions(SGlobalUiLoaders& loaders);

}  // namespace SOUI

/*
 * Picks a style section by theme name and passes it to the pool's Init; the name becomes UTF-8
 * first because pugixml's text is compared with it byte by byte.
 */
#include "uikit/bases/ThemeStyles.h"

#include "uikit/soui/SApplication.h"

namespace SOUI {

int LoadThemeStyles(pugi::xml_node themeStyleNode, const SStringW& name, SStylePool* pool) {
    if (!themeStyleNode) return -1;
    std::string want = WToUtf8(name);
    for (pugi::xml_node child : themeStyleNode.children("style")) {
        if (want != child.attribute("theme").value()) continue;
        SStylePool* target = pool ? pool : SApplication::getSingleton().GetDefaultStylePool();
        target->Init(child);
        break;
    }
    return 0;
}

}  // namespace SOUI

#pragma once
// Theme styles: a layout's <themeStyle> holds one <style theme="name"> section
// per theme style, each with <class> definitions. LoadThemeStyles loads the
// classes of the first section whose theme equals name exactly into pool,
// or into the application's default style pool when pool is null.
// 0, also when no section matched; -1 when node is missing. UI thread.
#include <pugixml.hpp>

#include "uikit/soui/SResPools.h"

namespace SOUI {

int LoadThemeStyles(pugi::xml_node themeStyleNode, const SStringW& name, SStylePool* pool);

}  // namespace SOUI

#pragma once
// How the toolkit's links open their targets: the program hands its checked
// opener once at start-up. OpenLink resolves "@string/name" through the
// application's string table first, and opens nothing without an opener or
// for a name the table lacks. UI thread.
#include <functional>

#include "uikit/soui/SouiDefs.h"

namespace SOUI {

void SetLinkOpener(std::function<bool(const SStringW& target)> opener);
bool OpenLink(const SStringW& href);

}  // namespace SOUI

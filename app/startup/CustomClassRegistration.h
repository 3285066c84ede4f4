#pragma once
// The program's own toolkit classes, made known under the names the layouts
// use. UI thread, once, after the application object exists.
#include <functional>
#include <string>
#include <vector>

namespace SOUI {
class SApplication;

// The layout names in registration order (a class not built yet is simply not
// registered yet).
extern const wchar_t* const kCustomClassOrder[14];

// Registers the classes in kCustomClassOrder's order; afterFourth runs between
// the fourth and the fifth (the program starts the web engine there). Returns
// the layout names it registered, in order.
std::vector<std::wstring> RegisterCustomClasses(SApplication& app, const std::function<void()>& afterFourth = {});

// The classes the rating invitation brings with it ("starsrating"); made
// known when that dialog is created. Registering again changes nothing.
void RegisterInviteCommentClasses(SApplication& app);

}  // namespace SOUI

#pragma once
// Shared by the tests of the dialog and window bases, the message box and the
// tooltips: a resource folder holding the program's own layouts of those
// windows (from app/resources) plus small layouts of the tests, and a way to
// act inside a modal loop.
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "ToolkitTestSupport.h"
#include "uikit/soui/SDpiScale.h"

namespace tk {

inline std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::filesystem::path(TOVANEL_SOURCE_DIR) / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class BasesResources : public Resources {
public:
    BasesResources() {
        const std::string dir = "app/resources/uires/layoutglobal/";
        Write("LAYOUTGLOBAL", "XML_TIP", ReadSourceFile(dir + "xml_tip.xml"));
        Write("LAYOUTGLOBAL", "dlg_mask", ReadSourceFile(dir + "dlg_mask.xml"));
        Write("LAYOUTGLOBAL", "dlg_tooltip", ReadSourceFile(dir + "dlg_tooltip.xml"));
        // A plain owner, a layered (translucent) owner and a small dialog.
        Write("LAYOUT", "owner", R"(<SOUI title="owner" width="300" height="200" resize="0">
  <root><edit name="edt" pos="20,20,@200,@30"/><button name="btn" pos="20,80,@80,@30" tip="关闭"/></root></SOUI>)");
        Write("LAYOUT", "owner_layered", R"(<SOUI title="layered" width="300" height="200" translucent="1">
  <root margin="7,7,7,7"/></SOUI>)");
        Write("LAYOUT", "dlg", R"(<SOUI title="dlg" width="120" height="80"><root/></SOUI>)");
    }
};

// Runs fn inside the modal loop about to start (the first turn of the loop).
inline void InsideModal(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }

// Resets the test DPI override when the test ends.
struct DpiOverride {
    explicit DpiOverride(int percent) { SOUI::SetDpiScaleOverride(percent); }
    ~DpiOverride() { SOUI::SetDpiScaleOverride(0); }
};

}  // namespace tk

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/QtAppHost.h"

// Until the windows land the program reports its version and data folder.
int main() {
    DisableQtHighDpiScaling();  // before any QApplication: the toolkit's scaling is the only one
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base = xdg && *xdg ? xdg : std::string(home ? home : "") + "/.local/share";
    std::printf("Tovanel 1.0.0\ndata folder: %s/Tovanel/\n", base.c_str());
    return 0;
}

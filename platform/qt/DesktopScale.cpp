/*
 * Settles one scale percentage for the process in two steps around the creation of the
 * QApplication. TakeDesktopScaleWish withholds the scale variables from Qt, then ReadDesktopScale
 * hands the values the user had set, with the primary screen's DPI, to the scale rule. The result
 * sits in an atomic that both getters read.
 */
#include "platform/qt/DesktopScale.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/ChildEnvironment.h"
#include "platform/DesktopScaleRule.h"

namespace {

constexpr const char* kScaleFactor = "QT_SCALE_FACTOR";
constexpr const char* kScreenScaleFactors = "QT_SCREEN_SCALE_FACTORS";
constexpr const char* kAutoScreenScaleFactor = "QT_AUTO_SCREEN_SCALE_FACTOR";
constexpr const char* kEnableHighDpiScaling = "QT_ENABLE_HIGHDPI_SCALING";

std::atomic<int> g_percent{0};

}  // namespace

void TakeDesktopScaleWish() {
    for (const char* name : {kScaleFactor, kScreenScaleFactors, kAutoScreenScaleFactor})
        platform::KeepFromToolkit(name, std::nullopt);
    // Set to "0" rather than removed, and not part of the wish that ReadDesktopScale collects.
    platform::KeepFromToolkit(kEnableHighDpiScaling, std::string("0"));
}

void ReadDesktopScale() {
    // Zero doubles as "not read yet", so a positive percentage is final even if the primary screen
    // changes later.
    if (g_percent.load() > 0) return;
    platform::QtScaleVariables variables;
    variables.scaleFactor = platform::UsersValue(kScaleFactor);
    variables.screenScaleFactors = platform::UsersValue(kScreenScaleFactors);
    variables.autoScreenScaleFactor = platform::UsersValue(kAutoScreenScaleFactor);
    platform::ScaleScreen screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // With Qt's scaling off the ratio is 1 and the logical DPI is Xft.dpi
        // (96 when the desktop sets none); the product stays right either way.
        screen.logicalDpi = static_cast<int>(std::lround(primary->logicalDotsPerInch() * primary->devicePixelRatio()));
        screen.name = primary->name().toStdString();
        screen.index = static_cast<int>(QGuiApplication::screens().indexOf(primary));
    }
    g_percent.store(platform::DesktopScalePercent(screen, variables));
}

int DesktopScalePercent() { return g_percent.load(); }

// The floor of 100 covers both the unread 0 and a desktop scale below 100.
int DesktopScaleStep() { return platform::ToolkitScaleStep(std::max(100, g_percent.load())); }

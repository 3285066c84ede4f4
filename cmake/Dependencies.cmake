# Every dependency is a Debian package (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavcodec libavformat libavutil libswscale libswresample)
# The filter library is loaded at the first recording (media/recorder/
# AvFilterLibrary): only its headers at build time.
pkg_check_modules(AVFILTER REQUIRED IMPORTED_TARGET libavfilter)
find_package(SDL2 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)
if(NOT TOVANEL_ASAN)
  # The web view only (uikit/web); the sanitizer build leaves it out.
  find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets WebChannel)
endif()
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
find_package(pugixml REQUIRED)
find_package(Boost REQUIRED COMPONENTS regex)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(IMOBILEDEVICE REQUIRED IMPORTED_TARGET libimobiledevice-1.0)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
# The Wi-Fi network name from NetworkManager (platform/WlanSource).
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
# Device arrival and removal (platform/UdevMonitor).
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)

find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
add_library(zint::zint UNKNOWN IMPORTED)
set_target_properties(zint::zint PROPERTIES
  IMPORTED_LOCATION ${ZINT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ZINT_INCLUDE_DIR})

if(TOVANEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

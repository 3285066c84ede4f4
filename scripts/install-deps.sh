#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent: a package already installed is left alone; apt-get update runs only
# when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # compiler cache: rebuilds and parallel checkouts reuse each other's objects
  ccache
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg openssl iproute2 dnsutils python3
  # tests of real windows: X server, clicks, window queries, QR-code reading, fonts (CJK included)
  xvfb xauth xdotool x11-utils zbar-tools fonts-dejavu-core fonts-wqy-zenhei
  # acceptance runs under the window managers users have (openbox; metacity and xfwm4
  # compositing), in a Wayland session (weston with Xwayland, Qt's Wayland plugin present),
  # and with a real sound server (a null sink)
  openbox metacity xfwm4 weston xwayland qt6-wayland pulseaudio pulseaudio-utils
  # SDL's PipeWire sound driver against a private server (a null sink, linked by WirePlumber)
  pipewire pipewire-bin wireplumber
  # device arrival and removal (libudev monitor)
  libudev-dev
  # the Wi-Fi network name from NetworkManager (system D-Bus); tests run a private bus
  libdbus-1-dev dbus-daemon
  # scripts/check-under-load.sh: every core busy while the suite runs
  stress-ng
  # media
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
  libsdl2-dev
  # user interface
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libx11-dev
  # the web view (Qt WebEngine with its page channel)
  qt6-webengine-dev qt6-webchannel-dev
  # foundation
  libcurl4-openssl-dev libssl-dev ca-certificates libjsoncpp-dev libpugixml-dev libboost-regex-dev libzint-dev
  # phones
  libimobiledevice-dev libusb-1.0-0-dev usbmuxd adb
  # desktop: "open" of documents, folders and web addresses
  xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs what is missing, builds and starts Tovanel on the current display.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

# Tovanel's windows are X11 windows (on a Wayland desktop they go through XWayland,
# which the program chooses itself).
if [ -z "${DISPLAY:-}" ]; then
  echo "Tovanel needs a graphical desktop, and none was found (DISPLAY is not set)." >&2
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "This Wayland session has no XWayland; enable XWayland and start it again." >&2
  fi
  echo "Run ./run.sh from a terminal on your desktop, or without a desktop under a virtual one:" >&2
  echo "    xvfb-run -a -s '-screen 0 1600x1000x24' ./run.sh" >&2
  exit 1
fi
exec build/bin/tovanel "$@"

#pragma once
// Who manages the X11 desktop, from the selections the managers own.
// False on platforms other than X11 (offscreen included). UI thread.

// Whether a compositing manager runs (the selection _NET_WM_CM_S<screen> has
// an owner). Without one, windows have no per-pixel transparency, so
// translucent windows are drawn opaque.
bool IsCompositingManagerRunning();
// Whether a window manager manages the screen (WM_S<screen> has an owner).
bool IsWindowManagerRunning();

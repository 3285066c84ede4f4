#pragma once
// Whether a compositing manager runs on the desktop (on X11: the selection
// _NET_WM_CM_S<screen> has an owner). Without one, windows have no per-pixel
// transparency, so translucent windows are drawn opaque. False on platforms
// other than X11 (offscreen included). UI thread.
bool IsCompositingManagerRunning();

#pragma once
// UI thread: waits until the window system has carried out every request the
// application sent so far. SDL talks to the X server on a connection of its
// own; after Qt moved or resized a native window, this makes sure SDL reads
// the new geometry. Nothing to wait for where the desktop is not X11.
void SyncWindowSystem();

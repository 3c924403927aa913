// What the host offers: drawing in hardware, looked at once, when the first
// window opens, to choose how the window is drawn; and a window manager to
// make the window fullscreen.
#pragma once

#include <SDL.h>

namespace desk {

// A GPU the process may draw with: a DRM render node that opens, or an
// NVIDIA device (its driver draws without a render node).
bool GpuDeviceOpens();

// The X server behind `window` lets clients render directly on the GPU (the
// DRI3, DRI2 or NV-GLX extension). False for a window that is not on X11 and
// for a server such as Xvfb, where OpenGL is drawn by the processor.
bool X11OffersDirectRendering(SDL_Window* window);

// The window is on an X server where no window manager carries out the
// fullscreen state (a bare Xvfb, a kiosk's X server): a request to go
// fullscreen would change nothing there, so the player sizes the window to
// the screen itself. False off X11.
bool X11WithoutFullscreenManager(SDL_Window* window);

}  // namespace desk

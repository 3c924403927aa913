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

// SDL wakes its own event wait by sending an event to the window over a
// second connection to the X server. When the window is destroyed before the
// server gets to that event, the server answers BadWindow, and Xlib's default
// handler ends the process with exit code 1 when SDL closes that connection.
// Called before SDL starts, this passes such an answer (BadWindow to a
// SendEvent) over; every other X error goes to Xlib's own handler as before.
// Does nothing where Xlib is not installed.
void X11PassOverLateWakeups();

}  // namespace desk

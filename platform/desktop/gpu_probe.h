// What the host offers for drawing in hardware: looked at once, when the
// first window opens, to choose how the window is drawn.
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

}  // namespace desk

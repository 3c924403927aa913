// How the window is drawn: OpenGL through SDL's renderer where the host draws
// it in hardware; elsewhere (a software OpenGL such as llvmpipe draws the
// whole window on the processor, every frame) the player scales the changed
// part of the picture into the window's own framebuffer and sends only that.
#pragma once

#include <SDL.h>

#include <string>

namespace desk {

enum class DrawPath { Renderer, Framebuffer };

// What the host offers for drawing.
struct GraphicsHost {
  bool RenderDriverChosen = false;  // SDL_RENDER_DRIVER names SDL's renderer
  bool SoftwareGlForced = false;    // LIBGL_ALWAYS_SOFTWARE asks for software GL
  std::string VideoDriver;          // SDL's: x11, wayland, dummy, ...
  bool GpuDevice = false;           // a DRM render node or NVIDIA device opens
  bool DirectRendering = false;     // the X server offers DRI2, DRI3 or NV-GLX
};
DrawPath ChooseDrawPath(const GraphicsHost& host);

// The host behind `window`: the environment's choices and the probes of
// gpu_probe.h.
GraphicsHost LookAtGraphicsHost(SDL_Window* window);

}  // namespace desk

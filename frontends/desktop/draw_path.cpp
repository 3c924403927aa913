/*
 * Chooses how the window is drawn in two steps: one function gathers facts from the environment,
 * SDL and the probes, the other decides from those facts alone, the first matching rule winning.
 */
#include "frontends/desktop/draw_path.h"

#include <cstdlib>
#include <cstring>

#include "frontends/desktop/gpu_probe.h"

namespace desk {

DrawPath ChooseDrawPath(const GraphicsHost& host) {
  if (host.RenderDriverChosen) return DrawPath::Renderer;
  // Tested before the driver names, so Wayland without a GPU device still gets the framebuffer.
  if (host.SoftwareGlForced || !host.GpuDevice) return DrawPath::Framebuffer;
  if (host.VideoDriver == "wayland") return DrawPath::Renderer;
  if (host.VideoDriver == "x11" && host.DirectRendering) return DrawPath::Renderer;
  return DrawPath::Framebuffer;
}

GraphicsHost LookAtGraphicsHost(SDL_Window* window) {
  GraphicsHost host;
  const char* renderDriver = std::getenv("SDL_RENDER_DRIVER");
  const char* softwareGl = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  host.RenderDriverChosen = renderDriver && *renderDriver;
  host.SoftwareGlForced = softwareGl && *softwareGl && std::strcmp(softwareGl, "0") != 0;
  // SDL's video must be running by now: the name is null before that, and a std::string cannot be
  // assigned null.
  host.VideoDriver = SDL_GetCurrentVideoDriver();
  host.GpuDevice = GpuDeviceOpens();
  host.DirectRendering = host.VideoDriver == "x11" && X11OffersDirectRendering(window);
  return host;
}

}  // namespace desk

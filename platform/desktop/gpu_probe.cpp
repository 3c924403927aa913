/*
 * Answers two separate yes-or-no questions about drawing in hardware, one from the device files
 * under /dev, the other from the X server's extensions; no state is kept between calls.
 */
#include "platform/desktop/gpu_probe.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace desk {

bool GpuDeviceOpens() {
  // Render nodes are numbered from 128.
  for (int minor = 128; minor < 136; ++minor) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/dri/renderD%d", minor);
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    // An open for reading and writing also tests permission: a node that exists but refuses the
    // process is passed over for the next number.
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return ::access("/dev/nvidiactl", F_OK) == 0;
}

bool X11OffersDirectRendering(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version to learn the caller's struct layout, so it must be set before the
  // query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  // SDL loads Xlib itself; the player asks the copy already loaded instead of
  // linking its own.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  // RTLD_NOLOAD gives null when the library is not already in the process.
  if (!xlib) return false;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  const auto query = reinterpret_cast<QueryExtension>(dlsym(xlib, "XQueryExtension"));
  bool direct = false;
  if (query) {
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
      int opcode = 0, event = 0, error = 0;
      if (query(info.info.x11.display, name, &opcode, &event, &error)) direct = true;
    }
  }
  dlclose(xlib);
  return direct;
}

}  // namespace desk

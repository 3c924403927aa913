#include "frontends/desktop/gpu_probe.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace desk {

bool GpuDeviceOpens() {
  // Render nodes are numbered from 128.
  for (int minor = 128; minor < 136; ++minor) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/dri/renderD%d", minor);
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return ::access("/dev/nvidiactl", F_OK) == 0;
}

namespace {

// The X display behind `window`, or null when it is not on X11.
Display* X11DisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

}  // namespace

bool X11OffersDirectRendering(SDL_Window* window) {
  Display* display = X11DisplayOf(window);
  if (!display) return false;
  // SDL loads Xlib itself; the player asks the copy already loaded instead of
  // linking its own.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return false;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  const auto query = reinterpret_cast<QueryExtension>(dlsym(xlib, "XQueryExtension"));
  bool direct = false;
  if (query) {
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
      int opcode = 0, event = 0, error = 0;
      if (query(display, name, &opcode, &event, &error)) direct = true;
    }
  }
  dlclose(xlib);
  return direct;
}

bool X11WithoutFullscreenManager(SDL_Window* window) {
  Display* display = X11DisplayOf(window);
  if (!display) return false;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return false;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using RootWindow = Window (*)(Display*);
  using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  const auto intern = reinterpret_cast<InternAtom>(dlsym(xlib, "XInternAtom"));
  const auto root = reinterpret_cast<RootWindow>(dlsym(xlib, "XDefaultRootWindow"));
  const auto get = reinterpret_cast<GetProperty>(dlsym(xlib, "XGetWindowProperty"));
  const auto xfree = reinterpret_cast<Free>(dlsym(xlib, "XFree"));
  bool fullscreen = false;
  if (intern && root && get && xfree) {
    // A window manager that follows the desktop conventions names its own
    // window on the root window and lists the window states it carries out.
    const Window top = root(display);
    auto values = [&](const char* property) {
      std::vector<unsigned long> out;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (get(display, top, intern(display, property, False), 0, 4096, False, AnyPropertyType,
              &type, &format, &count, &after, &data) == Success &&
          data && format == 32) {
        // Xlib hands 32-bit items out as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
      }
      if (data) xfree(data);
      return out;
    };
    const std::vector<unsigned long> states = values("_NET_SUPPORTED");
    const Atom wanted = intern(display, "_NET_WM_STATE_FULLSCREEN", False);
    fullscreen = !values("_NET_SUPPORTING_WM_CHECK").empty() &&
                 std::find(states.begin(), states.end(), wanted) != states.end();
  }
  dlclose(xlib);
  return !fullscreen;
}

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler previousHandler = nullptr;

constexpr unsigned char kSendEventOpcode = 25;  // X_SendEvent

int PassOverLateWakeup(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == kSendEventOpcode) return 0;
  return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

void X11PassOverLateWakeups() {
  // Before SDL starts: SDL puts its own handler in front of this one while
  // its video runs and gives this one back when it closes its connections,
  // which is when the late answer arrives. Xlib stays loaded from here on.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
  if (!xlib) return;
  using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
  const auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
  if (set) {
    const ErrorHandler before = set(PassOverLateWakeup);
    if (before != PassOverLateWakeup) previousHandler = before;
  }
}

}  // namespace desk

#include "kinetra/export/video_module.h"

#include <dlfcn.h>

#include <mutex>
#include <system_error>

#include "kinetra/report.h"

// Set by kinetra/CMakeLists.txt: the module's folder relative to bin/ once
// installed, its file name, and the Debian packages of the FFmpeg libraries
// it was built against.
#ifndef KINETRA_VIDEO_MODULE_INSTALLED
#error "KINETRA_VIDEO_MODULE_INSTALLED names the installed module's folder relative to bin/"
#endif
#ifndef KINETRA_VIDEO_MODULE_NAME
#error "KINETRA_VIDEO_MODULE_NAME is the module's file name"
#endif
#ifndef KINETRA_VIDEO_PACKAGES
#error "KINETRA_VIDEO_PACKAGES lists the Debian packages of FFmpeg's libraries"
#endif

namespace kinetra {

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
fs::path gChosen;                   // UseVideoModule's, else empty
OpenVideoFunction gOpen = nullptr;  // once loaded

// The module's entry point, loading it the first time; KinetraError about
// `output` when it cannot be had.
OpenVideoFunction Entry(const fs::path& output) {
  std::lock_guard<std::mutex> lock(gLock);
  if (gOpen != nullptr) return gOpen;
  std::vector<fs::path> files;
  if (!gChosen.empty()) {
    files.push_back(gChosen);
  } else {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) files = VideoModuleFiles(self);
  }
  std::string looked;
  for (const fs::path& file : files) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
      looked += (looked.empty() ? "" : " and ") + file.string();
      continue;
    }
    // Loaded once and kept: FFmpeg's libraries stay until kinetra ends.
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      throw KinetraError(output.string(),
                         "cannot write a video without FFmpeg's libraries (" +
                             std::string(why != nullptr ? why : "the module does not load") +
                             "): install them with `apt install " KINETRA_VIDEO_PACKAGES "`");
    }
    auto open = reinterpret_cast<OpenVideoFunction>(dlsym(module, KINETRA_VIDEO_ENTRY));
    if (open == nullptr) {
      throw KinetraError(output.string(), "cannot write a video: " + file.string() +
                                              " is the video module of another kinetra; "
                                              "install this kinetra's again");
    }
    gOpen = open;
    return gOpen;
  }
  throw KinetraError(output.string(),
                     "cannot write a video: kinetra's video module " KINETRA_VIDEO_MODULE_NAME
                     " is missing (looked for " +
                         (looked.empty() ? std::string("it nowhere") : looked) +
                         "): install kinetra with it (`cmake --install BUILD`), which needs `apt "
                         "install " KINETRA_VIDEO_PACKAGES "`");
}

}  // namespace

std::vector<fs::path> VideoModuleFiles(const fs::path& self) {
  const fs::path dir = self.parent_path();
  // Beside kinetra first: the build tree puts it there.
  return {dir / KINETRA_VIDEO_MODULE_NAME,
          (dir / KINETRA_VIDEO_MODULE_INSTALLED / KINETRA_VIDEO_MODULE_NAME).lexically_normal()};
}

void UseVideoModule(const fs::path& module) {
  std::lock_guard<std::mutex> lock(gLock);
  gChosen = module;
}

std::unique_ptr<VideoStream> OpenVideoStream(const fs::path& output,
                                             const VideoSettings& settings) {
  const OpenVideoFunction open = Entry(output);
  std::string error;
  std::unique_ptr<VideoStream> stream(open(settings, error));
  if (stream == nullptr) throw KinetraError(output.string(), error);
  return stream;
}

}  // namespace kinetra

/*
 * Finds a folder holding the complete browser player and reads its files into memory. The
 * LoadWebPlayer without arguments resolves the running executable, WebPlayerFolders derives the
 * candidate folders from that path, and the other LoadWebPlayer reads from the first one
 * HoldsPlayer accepts. A search without success ends in a KinetraError.
 */
#include "kinetra/web_player_files.h"

#include "kinetra/input_file.h"
#include "kinetra/report.h"

// Both folders relative to kinetra's own, set by kinetra/CMakeLists.txt from
// the install layout and the build tree's layout.
#ifndef KINETRA_WEB_PLAYER_INSTALLED
#error "KINETRA_WEB_PLAYER_INSTALLED names the installed player's folder relative to bin/"
#endif
#ifndef KINETRA_WEB_PLAYER_BUILT
#error "KINETRA_WEB_PLAYER_BUILT names the build tree's player folder relative to kinetra's"
#endif

namespace kinetra {

namespace fs = std::filesystem;

namespace {

// LoadWebPlayer picks these by index, so their order must match its assignments.
constexpr const char* kFileNames[] = {"page.html", "player.js", "talonix.js", "talonix.wasm"};

bool HoldsPlayer(const fs::path& folder) {
  std::error_code error;
  for (const char* name : kFileNames) {
    // With the error_code overload a missing or inaccessible file counts as absent instead of
    // throwing, and the search moves on.
    if (!fs::is_regular_file(folder / name, error)) return false;
  }
  return true;
}

}  // namespace

std::vector<fs::path> WebPlayerFolders(const fs::path& self) {
  const fs::path dir = self.parent_path();
  // The installed folder comes first and wins when both are complete. Normalising folds ".." by
  // text alone, without touching the disk.
  return {(dir / KINETRA_WEB_PLAYER_INSTALLED).lexically_normal(),
          (dir / KINETRA_WEB_PLAYER_BUILT).lexically_normal()};
}

WebPlayerFiles LoadWebPlayer(const std::vector<fs::path>& folders) {
  std::string looked;
  for (const fs::path& folder : folders) {
    if (HoldsPlayer(folder)) {
      const auto read = [&folder](const char* name) {
        const Bytes bytes = ReadWholeFile(folder / name);
        // Building from a range keeps zero bytes, which the binary wasm file can contain.
        return std::string(bytes.begin(), bytes.end());
      };
      WebPlayerFiles files;
      files.Page = read(kFileNames[0]);
      files.PlayerJs = read(kFileNames[1]);
      files.RuntimeJs = read(kFileNames[2]);
      files.Wasm = read(kFileNames[3]);
      return files;
    }
    looked += (looked.empty() ? "" : " and ") + folder.string();
  }
  throw KinetraError(
      "the player for the browser is missing (page.html, player.js, talonix.js and talonix.wasm; "
      "looked in " +
      (looked.empty() ? std::string("no folder") : looked) +
      "): build it with Emscripten (`apt install emscripten`, then `cmake --build BUILD --target "
      "talonix_web_player`; for an installed kinetra, `cmake --install BUILD` then)");
}

WebPlayerFiles LoadWebPlayer() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the empty list leads to the same exception, with "no folder" in
  // its message.
  return LoadWebPlayer(error ? std::vector<fs::path>{} : WebPlayerFolders(self));
}

}  // namespace kinetra

// `kinetra web SHOW.EXE OUT.html`: one web page that plays a show, with the
// player for the browser (platform/web/) and the root file inside it, so
// that it opens from the disk with no network. kinetra holds the player's
// files from its own build; a kinetra built without Emscripten says how to
// get them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kinetra/report.h"

namespace kinetra {

// The files of the player for the browser that this kinetra holds.
struct WebPlayerFiles {
  std::string_view Page;       // page.html, with the scripts' place marked
  std::string_view PlayerJs;   // the page's side of the player
  std::string_view RuntimeJs;  // Emscripten's loader (talonix.js)
  std::string_view Wasm;       // the player itself (talonix.wasm)
  bool Present() const { return !Page.empty() && !Wasm.empty(); }
};
WebPlayerFiles BuiltInWebPlayer();

// RFC 4648 base64, with padding.
std::string Base64(std::string_view bytes);

// The self-contained page for the root file `show` named `name` (its file
// name, shown as the page's title without its extension).
std::string MakeWebPage(const WebPlayerFiles& files, std::string_view show, std::string_view name);

// Writes the page for `show` to `output` atomically; KinetraError when the
// show cannot be read or is no root file, or when this kinetra holds no
// player for the browser.
void ExecuteWeb(const std::filesystem::path& show, const std::filesystem::path& output,
                Reporter& reporter);

}  // namespace kinetra

// `kinetra web SHOW.EXE OUT.html`: one web page that plays a show, with the
// player for the browser (frontends/web/) and the root file inside it, so
// that it opens from the disk with no network. The player's files are found
// beside kinetra (web_player_files.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kinetra/report.h"
#include "kinetra/web_player_files.h"

namespace kinetra {

// RFC 4648 base64, with padding.
std::string Base64(std::string_view bytes);

// The self-contained page for the root file `show` named `name` (its file
// name, shown as the page's title without its extension).
std::string MakeWebPage(const WebPlayerFiles& files, std::string_view show, std::string_view name);

// Writes the page for `show` to `output` atomically; KinetraError when the
// show cannot be read or is no root file, or when the player for the browser
// is missing.
void ExecuteWeb(const std::filesystem::path& show, const std::filesystem::path& output,
                Reporter& reporter);

}  // namespace kinetra

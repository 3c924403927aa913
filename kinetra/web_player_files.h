// Where `kinetra web` finds the player for the browser: the four files that
// the web build (frontends/web/) makes, read from the folder that the build
// tree or the installation puts beside kinetra. kinetra itself never needs
// Emscripten; without the player only `kinetra web` fails, and says how to
// get it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kinetra {

// The files of the player for the browser.
struct WebPlayerFiles {
  std::string Page;       // page.html, with the scripts' place marked
  std::string PlayerJs;   // player.js, the page's side of the player
  std::string RuntimeJs;  // talonix.js, Emscripten's loader
  std::string Wasm;       // talonix.wasm, the player itself
};

// The folders where the kinetra at `self` looks for the player, in order:
// where an installation puts it (<prefix>/share/talonix/web beside
// <prefix>/bin) and where the build tree makes it (<build>/web/player beside
// <build>/kinetra).
std::vector<std::filesystem::path> WebPlayerFolders(const std::filesystem::path& self);

// The player from the first of `folders` that holds all four files; a
// KinetraError that names the folders and says how to get the player when
// none does.
WebPlayerFiles LoadWebPlayer(const std::vector<std::filesystem::path>& folders);

// The player of this kinetra: LoadWebPlayer(WebPlayerFolders(its own file)).
WebPlayerFiles LoadWebPlayer();

}  // namespace kinetra

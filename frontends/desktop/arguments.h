// The desktop player's command line:
//   talonix [--fullscreen | --window] [ROOTFILE]
//   talonix --help | --version
// and what the player calls the show it plays.
#pragma once

#include <filesystem>
#include <string>

namespace desk {

// Exit code for a command line the player cannot follow and for a root file
// it cannot open: the desktop front end failed, not the program. No run-time
// error of the player and no DOS error code uses it (kinetra ends with the
// same code for its own failures).
constexpr int kCommandLineExitCode = 125;

struct Arguments {
  enum class Action {
    Play,     // play RootFile, or the built-in root name in the current directory
    Help,     // print UsageText
    Version,  // print VersionText
    Refuse,   // print Problem and end with kCommandLineExitCode
  };
  Action What = Action::Play;
  // The show's root file as given; empty: the built-in root name, looked up
  // in the current directory as DOS does.
  std::filesystem::path RootFile;
  bool Fullscreen = false;  // the last of --fullscreen and --window counts
  std::string Problem;      // for Refuse: one line saying what is wrong
};

// Reads the arguments after the program's name, in order: the first of
// --help, --version or a mistake decides; "--" ends the options, so that a
// root file whose name begins with "-" can be named.
Arguments ParseArguments(int argc, const char* const* argv);

// The built-in root name as the player has it (blank-filled in its data):
// "TALONIX" for the plain player, the show's name in a copy that kinetra
// build made.
std::string BuiltInName();

// The text of --help, naming the root file the player looks for without an
// argument.
std::string UsageText();
// The text of --version: "talonix" and the project's version.
std::string VersionText();

// What keeps `file` from being played, as one line naming it ("talonix:
// cannot play 'F': no such file"; "...: not a TALONIX show (a JPEG
// picture?)" for a file that is plainly no root file), or "" when it is a
// regular file that can be read and may be a show. A named pipe or a device
// is refused here before anything waits on it.
std::string RootFileProblem(const std::filesystem::path& file);

// The show's name, the window's title: the root file's name without its
// extension, or the built-in name when the player looks for its root file
// itself.
std::string ShowName(const std::filesystem::path& rootFile);

}  // namespace desk

/*
 * Turns the command line into one Arguments value and supplies the words that go with it: the help
 * and version texts, the show's title and the reason a root file is turned down. Parsing looks
 * only at the strings; the disk is first touched in RootFileProblem, which opens the named file.
 * An empty RootFile stands for the built-in name, which the help text and ShowName both take from
 * BuiltInName. Problems come back as text, and nothing here prints or ends the program.
 */
#include "frontends/desktop/arguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/program.h"
#include "rootfile/root_file_check.h"

#ifndef TALONIX_VERSION
#error "TALONIX_VERSION comes from the project's version in CMake"
#endif

namespace desk {
namespace {

// Starts from a fresh Arguments, so options read before the mistake are dropped. The problem
// carries no "talonix:" in front, unlike the line from RootFileProblem.
Arguments Refusal(std::string problem) {
  Arguments a;
  a.What = Arguments::Action::Refuse;
  a.Problem = std::move(problem);
  return a;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

Arguments ParseArguments(int argc, const char* const* argv) {
  Arguments a;
  bool named = false;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      // From here on each argument is a name, even a second "--": "-- --help" names a file called
      // "--help".
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      a.What = Arguments::Action::Help;
      return a;
    } else if (options && arg == "--version") {
      a.What = Arguments::Action::Version;
      return a;
    } else if (options && arg == "--fullscreen") {
      a.Fullscreen = true;
    } else if (options && arg == "--window") {
      a.Fullscreen = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this branch and is taken as a root file name.
      return Refusal("unknown option " + Quoted(std::string(arg)));
    } else if (arg.empty()) {
      // Must be refused, because an empty RootFile means the built-in name: "" would otherwise
      // start that show.
      return Refusal("an empty root file name");
    } else if (named) {
      return Refusal("one root file at a time: " + Quoted(a.RootFile.string()) + " and " +
                     Quoted(std::string(arg)));
    } else {
      a.RootFile = std::string(arg);
      named = true;
    }
  }
  return a;
}

std::string BuiltInName() {
  // As the player reads the field: at most 11 characters, blanks at the end
  // removed.
  size_t length = BuiltInRootName.Length;
  // Keeps the copy below inside the array; the name is taken by length and needs no closing zero.
  if (length > sizeof BuiltInRootName.Name) length = sizeof BuiltInRootName.Name;
  std::string name(BuiltInRootName.Name, length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string UsageText() {
  return "Usage: talonix [--fullscreen | --window] [ROOTFILE]\n"
         "       talonix --help | --version\n"
         "\n"
         "Plays a TALONIX slide show in a window until a key is pressed there.\n"
         "ROOTFILE is the show's root file, of any name in any folder. Without it\n"
         "the player opens its root file under its built-in name, " +
         BuiltInName() +
         ".EXE,\n"
         "in the current folder (the name's case does not matter), as on DOS.\n"
         "\n"
         "  --fullscreen  start in desktop fullscreen\n"
         "  --window      start in a window (the default)\n"
         "  --help        show this help and end\n"
         "  --version     show the version and end\n"
         "\n"
         "In the window: any key ends the show, Alt+Enter toggles fullscreen,\n"
         "Ctrl+Break (or Ctrl+C in the terminal) stops the player.\n"
         "\n"
         "Exit codes: 0 after an orderly end, a run-time error's code after a\n"
         "run-time error, 255 after Ctrl-Break, 250 when no window can be opened,\n"
         "125 for a wrong command line or a root file that cannot be read.\n";
}

std::string VersionText() { return std::string("talonix ") + TALONIX_VERSION + "\n"; }

std::string RootFileProblem(const std::filesystem::path& file) {
  // Built before the open, so that this string work cannot disturb errno between the failed call
  // and its test.
  const std::string prefix = "talonix: cannot play " + Quoted(file.string()) + ": ";
  // Opened without waiting (a named pipe would hold open() until something
  // writes to it) and asked through the descriptor what it is.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR arises when a folder in the path is really a file, as in "SHOW.EXE/X".
    if (errno == ENOENT || errno == ENOTDIR) return prefix + "no such file";
    return prefix + std::strerror(errno);
  }
  struct stat info;
  // errno is kept at once, before a later call can change it. No branch below returns, so the one
  // close serves them all.
  const int statError = ::fstat(fd, &info) == 0 ? 0 : errno;
  std::string problem;
  if (statError != 0) {
    problem = std::strerror(statError);
  } else if (S_ISDIR(info.st_mode)) {
    problem = "a folder, not a root file";
  } else if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  } else {
    // Plainly no show (a picture, a text): said here, not by a run-time
    // error of the player.
    const std::vector<Byte> head = ReadRootFileHead(fd);
    problem = NotARootFile(head.data(), head.size(), static_cast<uint64_t>(info.st_size));
  }
  ::close(fd);
  return problem.empty() ? "" : prefix + problem;
}

std::string ShowName(const std::filesystem::path& rootFile) {
  if (rootFile.empty()) return BuiltInName();
  // Only the last extension goes: "shows/DEMO.EXE" gives "DEMO", "a.b.exe" gives "a.b", and ".exe"
  // stays whole because a leading dot starts no extension.
  const std::string stem = rootFile.filename().stem().string();
  return stem.empty() ? rootFile.filename().string() : stem;
}

}  // namespace desk

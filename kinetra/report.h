// How kinetra fails and what it says: one error type for every failure of
// the toolbox, and one reporter through which results, warnings and errors
// reach the user.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kinetra {

// Exit code of `kinetra` for every failure of its own: bad arguments, a
// file it cannot read or write, a malformed root file. `kinetra run` passes
// the player's exit code through (0..255, and 124 for its time limit); the
// player never ends with 125.
constexpr int kToolFailureExitCode = 125;

// One thing that is wrong: the file it is about (empty: none), the line in
// that file (0: none) and what is wrong.
struct Problem {
  std::string File;
  int Line = 0;
  std::string Text;

  // "file:line: text", "file: text" or "text".
  std::string Format() const;
};

// A failure that the user must see. It holds one problem or several (a
// manifest reports all of its mistakes at once); what() is every problem
// formatted, one a line.
class KinetraError : public std::runtime_error {
 public:
  explicit KinetraError(const std::string& text);
  KinetraError(const std::string& file, const std::string& text);
  KinetraError(const std::string& file, int line, const std::string& text);
  explicit KinetraError(std::vector<Problem> problems);

  const std::vector<Problem>& Problems() const { return problems_; }

 private:
  std::vector<Problem> problems_;
};

// The system's reason for a failed file operation (strerror), followed by
// what the user can do about it where there is something to say: "No space
// left on device: free some space or write to another disk".
std::string SystemReason(int error);

// Everything a command tells the user: results on the output stream,
// warnings and errors on the error stream, each line marked as what it is.
// Every line but Output's goes through TerminalText (text.h): control codes
// and bytes that are not UTF-8, from a manifest or a file's name, show as
// escapes ("\x1b") instead of acting on the terminal.
class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // A result or progress line on the output stream.
  void Result(std::string_view line);
  // Text as it is on the output stream, made printable by its maker (info's
  // table and JSON).
  void Output(std::string_view text);
  // "kinetra: warning: <text>" on the error stream.
  void Warning(std::string_view text);
  void Warnings(const std::vector<std::string>& warnings);
  // "kinetra: note: <text>": something the user should know that is not
  // wrong (a run stopped at its time limit).
  void Note(std::string_view text);
  // "kinetra: error: <problem>" on the error stream, one line a problem.
  void Error(const KinetraError& error);
  void Error(std::string_view text);
  void Flush();

 private:
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace kinetra

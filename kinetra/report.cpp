/*
 * Failures become marked, printable lines here. KinetraError's constructors all end in the one
 * that takes a list of problems, which fixes what() at construction by formatting each problem.
 * Reporter::Error goes back to the problems themselves and formats them again, then sends them
 * through MarkedLines, as results, warnings and notes are.
 */
#include "kinetra/report.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "kinetra/text.h"

namespace kinetra {

namespace {

// The newline goes in front of each problem once there is text, so none trails; an empty list
// gives an empty what().
std::string Joined(const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& p : problems) text += (text.empty() ? "" : "\n") + p.Format();
  return text;
}

}  // namespace

std::string Problem::Format() const {
  if (File.empty()) return Text;
  return File + (Line > 0 ? ":" + std::to_string(Line) : std::string()) + ": " + Text;
}

KinetraError::KinetraError(const std::string& text)
    : KinetraError(std::vector<Problem>{{"", 0, text}}) {}

KinetraError::KinetraError(const std::string& file, const std::string& text)
    : KinetraError(std::vector<Problem>{{file, 0, text}}) {}

KinetraError::KinetraError(const std::string& file, int line, const std::string& text)
    : KinetraError(std::vector<Problem>{{file, line, text}}) {}

// The base class is initialised before the member, so Joined reads the problems before the move
// empties them.
KinetraError::KinetraError(std::vector<Problem> problems)
    : std::runtime_error(Joined(problems)), problems_(std::move(problems)) {}

namespace {

// Each line of `text` marked with `mark` ("kinetra: error: "), made safe for
// the terminal: what reaches the user from a manifest or a file's name may
// hold any bytes.
void MarkedLines(std::ostream& stream, std::string_view mark, std::string_view text) {
  size_t start = 0;
  // With <= an empty text still prints one marked line, and "a\n" prints two, the second with the
  // mark alone. On the last line end is npos, and substr cuts the oversized length to what is
  // left.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    stream << mark << TerminalText(text.substr(start, end - start)) << '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

void Reporter::Result(std::string_view line) { MarkedLines(out_, "", line); }

void Reporter::Output(std::string_view text) { out_ << text; }

void Reporter::Warning(std::string_view text) { MarkedLines(err_, "kinetra: warning: ", text); }

void Reporter::Warnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) Warning(w);
}

void Reporter::Note(std::string_view text) { MarkedLines(err_, "kinetra: note: ", text); }

void Reporter::Error(const KinetraError& error) {
  // Results still buffered go out first, so that they precede the error where both streams reach
  // the same terminal.
  out_.flush();
  // A problem's text may hold several lines; each is marked.
  for (const Problem& p : error.Problems()) MarkedLines(err_, "kinetra: error: ", p.Format());
}

void Reporter::Error(std::string_view text) { Error(KinetraError(std::string(text))); }

void Reporter::Flush() {
  out_.flush();
  err_.flush();
}

std::string SystemReason(int error) {
  // Copied at once, because a later strerror call may overwrite its buffer.
  std::string reason = std::strerror(error);
  const char* advice = nullptr;
  switch (error) {
    case ENOENT:
      advice = "check the name and the folder";
      break;
    case EACCES:
    case EPERM:
      advice = "check the permissions, or choose a file or folder of your own";
      break;
    case ENOSPC:
    case EDQUOT:
      advice = "free some space or write to another disk";
      break;
    case EROFS:
      advice = "write to a folder on another disk";
      break;
    case ENOTDIR:
      advice = "a part of the path is a file, not a folder";
      break;
    case ENAMETOOLONG:
      advice = "choose a shorter name";
      break;
    case ELOOP:
      advice = "the path goes through a symbolic link that kinetra does not follow";
      break;
    default:
      break;
  }
  if (advice != nullptr) reason += std::string(": ") + advice;
  return reason;
}

}  // namespace kinetra

// Progress of a long command on the error stream: a bar that redraws itself
// on a terminal, a plain line every tenth of the way elsewhere, or nothing.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

namespace kinetra {

enum class ProgressStyle { Bar, Lines, Off };

// The bar when `stream` is the process's standard error and that is a
// terminal, plain lines for any other stream, nothing when `quiet`.
ProgressStyle ProgressStyleFor(const std::ostream& stream, bool quiet);

// "1:05" for 65 seconds, "1:02:03" past the hour.
std::string FormatDuration(double seconds);

class Progress {
 public:
  // What follows the percentage: given the units done, the total and the
  // units a wall-clock second so far. Default: "done of total".
  using Describe = std::function<std::string(double done, double total, double rate)>;

  Progress(std::ostream& stream, ProgressStyle style, std::string label, Describe describe = {});
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of `total` units. Cheap enough to call often: the bar is
  // redrawn at most ten times a second, a line written each tenth.
  void Update(double done, double total);
  // The last state, on a line of its own. Without it (the work failed) the
  // destructor only ends the bar's line.
  void Finish();

 private:
  std::string Text(double done, double total, bool withTimeLeft) const;

  std::ostream& stream_;
  ProgressStyle style_;
  std::string label_;
  Describe describe_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  double done_ = 0, total_ = 0;
  int lastTenth_ = 0;
  bool drawn_ = false;
  bool finished_ = false;
};

}  // namespace kinetra

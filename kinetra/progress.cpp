/*
 * Shows how far a long job has come, as a bar rewritten in place or as separate lines, from the
 * figures its caller passes to Update. Update stores the figures even when it draws nothing, so
 * that Finish can print the latest state. Both take their wording from Text, which works out the
 * rate from the time since construction. Once Finish has run, further calls do nothing.
 */
#include "kinetra/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace kinetra {

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

ProgressStyle ProgressStyleFor(const std::ostream& stream, bool quiet) {
  if (quiet) return ProgressStyle::Off;
  // Compares addresses: only the std::cerr object itself can get the bar, and another stream gets
  // lines even if it ends at the same terminal.
  if (&stream == &std::cerr && ::isatty(STDERR_FILENO) == 1) return ProgressStyle::Bar;
  return ProgressStyle::Lines;
}

std::string FormatDuration(double seconds) {
  // Rounding comes before the split into units, so 3599.5 seconds becomes 1:00:00 and not 59:60.
  // Negative times count as zero.
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

// The rate is measured from here, so time spent before the first Update counts too. `lastDraw_`
// copies `start_`, which relies on `start_` being declared first.
Progress::Progress(std::ostream& stream, ProgressStyle style, std::string label, Describe describe)
    : stream_(stream),
      style_(style),
      label_(std::move(label)),
      describe_(std::move(describe)),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() {
  // Unfinished (the work failed): the bar's line is ended, nothing added.
  if (style_ == ProgressStyle::Bar && drawn_ && !finished_) stream_ << '\n' << std::flush;
}

std::string Progress::Text(double done, double total, bool withTimeLeft) const {
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // An average over the whole run: 30 of 120 units after 10 seconds is 3 a second, shown as 25%
  // with 90 / 3 = 30 seconds, "0:30 left". A total of zero counts as complete.
  const double rate = wall > 0 ? done / wall : 0;
  const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1.0;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  std::string text = label_ + ": " + percent + "  ";
  if (describe_) {
    text += describe_(done, total, rate);
  } else {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%.0f of %.0f", done, total);
    text += numbers;
  }
  if (withTimeLeft && rate > 0 && done < total) {
    text += ", " + FormatDuration((total - done) / rate) + " left";
  }
  return text;
}

void Progress::Update(double done, double total) {
  if (style_ == ProgressStyle::Off || finished_) return;
  done_ = done;
  total_ = total;
  const auto now = std::chrono::steady_clock::now();
  if (style_ == ProgressStyle::Bar) {
    // The first call draws at once; later ones within the interval only store their figures.
    if (drawn_ && now - lastDraw_ < kRedraw) return;
    lastDraw_ = now;
    drawn_ = true;
    const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    // Carriage return, the line, and the rest of the old line erased.
    stream_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
            << Text(done, total, true) << "\x1b[K" << std::flush;
    return;
  }
  // A jump from 5% to 35% writes one line, for tenth 3. Nothing is written below the first tenth,
  // and the last is left to Finish.
  const int tenth = total > 0 ? static_cast<int>(std::clamp(done / total, 0.0, 1.0) * 10) : 10;
  if (tenth <= lastTenth_ || tenth >= 10) return;
  lastTenth_ = tenth;
  stream_ << Text(done, total, true) << '\n' << std::flush;
}

// Ignores the redraw interval, so the closing state appears even right after an Update. The erase
// sequence clears what remains of a longer line, such as its time left.
void Progress::Finish() {
  if (style_ == ProgressStyle::Off || finished_) return;
  finished_ = true;
  if (style_ == ProgressStyle::Bar) {
    stream_ << "\r[" << std::string(kBarWidth, '#') << "] " << Text(done_, total_, false)
            << "\x1b[K\n"
            << std::flush;
  } else {
    stream_ << Text(done_, total_, false) << '\n' << std::flush;
  }
}

}  // namespace kinetra

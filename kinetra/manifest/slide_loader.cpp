// The slides' pictures read side by side: one task a slide, or a run of
// slides that shares a palette, each thread taking the next task when free,
// and decoding its pictures when they fit the memory budget.
#include "kinetra/manifest/slide_loader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "kinetra/input_file.h"
#include "kinetra/pictures/colours.h"
#include "kinetra/pictures/palette.h"
#include "kinetra/pictures/picture_file.h"
#include "kinetra/pictures/picture_format.h"

namespace kinetra {

namespace {

// The slides read together: a run of slides joined by direct changes that
// shares a palette, or one slide. In show order, a run going on from the
// last slide to the first.
std::vector<std::vector<size_t>> PictureGroups(const Manifest& manifest) {
  const std::vector<ManifestSlide>& slides = manifest.Slides;
  const size_t n = slides.size();
  std::vector<std::vector<size_t>> groups;
  const auto add = [&](std::vector<size_t> run) {
    const bool shared = run.size() > 1 && std::any_of(run.begin(), run.end(), [&](size_t i) {
                          return slides[i].SharedPalette;
                        });
    if (shared) {
      groups.push_back(std::move(run));
    } else {
      for (size_t i : run) groups.push_back({i});
    }
  };
  const auto joined = [&](size_t i) { return slides[i].DirectChange != 0; };
  if (std::all_of(slides.begin(), slides.end(),
                  [](const ManifestSlide& s) { return s.DirectChange != 0; })) {
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i) all[i] = i;
    add(std::move(all));
    return groups;
  }
  for (size_t first = 0; first < n; ++first) {
    if (joined((first + n - 1) % n)) continue;  // inside a run
    std::vector<size_t> run = {first};
    for (size_t i = first; joined(i); i = (i + 1) % n) run.push_back((i + 1) % n);
    add(std::move(run));
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

// What reading one slide gave: its picture, or the error that stopped it.
struct SlideOutcome {
  SlidePicture Picture;
  bool Transparent = false;  // some of the picture's pixels show the background
  std::vector<std::string> Notes;
  std::string Error;
  std::exception_ptr Unexpected;  // anything but a KinetraError
  bool OutOfMemory = false;
  bool Failed = false;
};

// The memory of the pictures being decoded: a picture waits until its
// share fits beside the others', or until it is the only one.
class MemoryBudget {
 public:
  explicit MemoryBudget(size_t limit) : limit_(limit) {}

  void Take(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
    held_ += bytes;
  }
  void Give(size_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ -= bytes;
    }
    changed_.notify_all();
  }

 private:
  const size_t limit_;
  size_t held_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// One picture's share of the budget while it is decoded.
class BudgetShare {
 public:
  BudgetShare(MemoryBudget& budget, size_t bytes) : budget_(budget), bytes_(bytes) {
    budget_.Take(bytes_);
  }
  ~BudgetShare() { budget_.Give(bytes_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  MemoryBudget& budget_;
  const size_t bytes_;
};

// A slide's picture read and fitted to the screen, decoded within the
// budget: the file is read first, as its header tells what decoding takes.
ScreenPicture ReadScreenPicture(const ManifestSlide& slide, MemoryBudget& budget) {
  Bytes contents = ReadWholeFile(slide.Picture);
  const BudgetShare share(budget, DecodingFootprint(contents));
  ScreenPicture picture = DecodeScreenPicture(contents, slide.Picture.string(), slide.Fitting);
  Bytes().swap(contents);  // the file goes before its share of the budget does
  return picture;
}

// Whether every pixel of the picture shows one colour.
bool OneColour(const SlidePicture& picture) {
  const auto colour = [&](uint8_t index) {
    return Rgb{picture.Palette[index * 3], picture.Palette[index * 3 + 1],
               picture.Palette[index * 3 + 2]};
  };
  const Rgb first = colour(picture.Pixels[0]);
  return std::all_of(picture.Pixels.begin(), picture.Pixels.end(),
                     [&](uint8_t index) { return colour(index) == first; });
}

// The warning for a slide that shows one colour and nothing else.
std::string OneColourWarning(const ManifestSlide& slide, const SlidePicture& picture,
                             bool transparent) {
  const uint8_t index = picture.Pixels[0];
  const Rgb colour = {To8Bit(picture.Palette[index * 3]), To8Bit(picture.Palette[index * 3 + 1]),
                      To8Bit(picture.Palette[index * 3 + 2])};
  std::string text =
      slide.Picture.string() + ": the slide comes out as one colour, " + ColourText(colour);
  if (!transparent) return text + ", and shows nothing else";
  const bool dark = colour[0] + colour[1] + colour[2] < 3 * 128;
  return text + ": the picture's transparent pixels show the background, " +
         ColourText(slide.Fitting.Background) + ", and the rest has its colour; set another, " +
         "e.g. background = \"" + (dark ? "white" : "black") + "\"";
}

// Calls task(i) for every i below `count` on `threads` threads, each thread
// taking the next i when it is free. What a task throws stops the others
// and is thrown again here, on the calling thread.
template <typename Task>
void ForEachInParallel(size_t count, unsigned threads, const Task& task) {
  std::atomic<size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      QuantiseOnThisThreadOnly();
      for (size_t i = next++; i < count; i = next++) task(i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  if (pool.empty()) work();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

// Runs `read` for one slide and keeps what it throws in its outcome.
template <typename Read>
bool Attempt(SlideOutcome& outcome, const Read& read) {
  try {
    read();
    return true;
  } catch (const KinetraError& e) {
    outcome.Error = e.what();
  } catch (const std::bad_alloc&) {
    outcome.OutOfMemory = true;
  } catch (...) {
    outcome.Unexpected = std::current_exception();
  }
  outcome.Failed = true;
  return false;
}

void LoadGroup(const Manifest& manifest, const std::vector<size_t>& group,
               std::vector<SlideOutcome>& outcomes, MemoryBudget& budget) {
  // A slide that names no picture has its error among the manifest's.
  bool named = true;
  for (size_t i : group) {
    if (manifest.Slides[i].Picture.empty()) outcomes[i].Failed = true;
    named = named && !manifest.Slides[i].Picture.empty();
  }
  if (group.size() == 1) {
    const ManifestSlide& slide = manifest.Slides[group[0]];
    SlideOutcome& outcome = outcomes[group[0]];
    if (!named) return;
    Attempt(outcome, [&] {
      const ScreenPicture picture = ReadScreenPicture(slide, budget);
      outcome.Transparent = picture.Transparent;
      outcome.Picture =
          ToSlidePicture(picture, slide.Picture.string(), slide.Fitting, outcome.Notes);
    });
    return;
  }
  std::vector<ScreenPicture> pictures(group.size());
  std::vector<std::string> names;
  std::vector<PictureOptions> options;
  bool read = named;
  for (size_t k = 0; k < group.size(); ++k) {
    const ManifestSlide& slide = manifest.Slides[group[k]];
    names.push_back(slide.Picture.string());
    options.push_back(slide.Fitting);
    if (slide.Picture.empty()) continue;
    read = Attempt(outcomes[group[k]],
                   [&] {
                     pictures[k] = ReadScreenPicture(slide, budget);
                     outcomes[group[k]].Transparent = pictures[k].Transparent;
                   }) &&
           read;
  }
  if (!read) return;
  std::vector<SlidePicture> shared;
  if (!Attempt(outcomes[group[0]], [&] { shared = ToSharedPalette(pictures, names, options); })) {
    return;
  }
  for (size_t k = 0; k < group.size(); ++k) outcomes[group[k]].Picture = std::move(shared[k]);
}

}  // namespace

size_t DecodingBudget() {
  size_t budget = size_t{512} << 20;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    budget = std::min(budget, static_cast<size_t>(pages) * static_cast<size_t>(pageSize) / 4);
  }
  rlimit space{};
  if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    budget = std::min(budget, static_cast<size_t>(space.rlim_cur / 4));
  }
  return budget;
}

std::vector<SlideSpec> LoadShow(const Manifest& manifest, std::vector<std::string>& warnings,
                                const LoadOptions& options) {
  ManifestProblems report{manifest.File.string(), manifest.Errors, &warnings};
  const std::vector<std::vector<size_t>> groups = PictureGroups(manifest);
  std::vector<SlideOutcome> outcomes(manifest.Slides.size());
  unsigned threads = options.Threads ? options.Threads : std::thread::hardware_concurrency();
  threads =
      static_cast<unsigned>(std::clamp<size_t>(threads, 1, std::max<size_t>(groups.size(), 1)));
  MemoryBudget budget(options.MemoryBudget ? options.MemoryBudget : DecodingBudget());
  std::mutex progressLock;
  size_t done = 0;
  ForEachInParallel(groups.size(), threads, [&](size_t g) {
    LoadGroup(manifest, groups[g], outcomes, budget);
    if (options.Progress) {
      const std::lock_guard<std::mutex> hold(progressLock);
      done += groups[g].size();
      options.Progress(done, manifest.Slides.size());
    }
  });

  std::vector<SlideSpec> specs;
  for (size_t i = 0; i < manifest.Slides.size(); ++i) {
    const ManifestSlide& slide = manifest.Slides[i];
    SlideOutcome& outcome = outcomes[i];
    if (outcome.Unexpected) std::rethrow_exception(outcome.Unexpected);
    SlideSpec spec;
    static_cast<SlideDescription&>(spec) = slide;
    for (const std::string& note : outcome.Notes) report.Warn(slide.Line, note);
    if (outcome.OutOfMemory) {
      report.Error(slide.Line, slide.Picture.string() +
                                   ": out of memory while reading the picture: free some memory "
                                   "(close other programs), or use a smaller picture");
    } else if (outcome.Failed) {
      if (!outcome.Error.empty()) report.Error(slide.Line, outcome.Error);
    } else {
      // A manifest in error is not built: its slides are not yet what it
      // means them to be.
      if (manifest.Errors.empty() && OneColour(outcome.Picture)) {
        report.Warn(slide.Line, "slide " + std::to_string(i + 1) + ": " +
                                    OneColourWarning(slide, outcome.Picture, outcome.Transparent));
      }
      spec.Picture = std::move(outcome.Picture.Pixels);
      std::copy(outcome.Picture.Palette.begin(), outcome.Picture.Palette.end(),
                spec.Palette.begin());
    }
    specs.push_back(std::move(spec));
  }
  report.ThrowErrors();
  // A direct change leaves the palette alone: the next slide shows with this
  // slide's palette.
  for (size_t i = 0; i < specs.size(); ++i) {
    const size_t next = (i + 1) % specs.size();
    if (specs[i].DirectChange != 0 && specs[i].Palette != specs[next].Palette) {
      report.Warn(manifest.Slides[i].Line,
                  "slide " + std::to_string(i + 1) + " changes directly to slide " +
                      std::to_string(next + 1) + ", whose palette differs: slide " +
                      std::to_string(next + 1) + " would show with slide " + std::to_string(i + 1) +
                      "'s palette");
    }
  }
  return specs;
}

}  // namespace kinetra

// Show manifests in TOML, read with toml++.
#include "kinetra/author_manifest.h"

#include <toml++/toml.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "kinetra/input_file.h"
#include "kinetra/pictures/palette.h"
#include "kinetra/pictures/picture_file.h"
#include "kinetra/report.h"
#include "kinetra/text.h"
#include "platform/host/six_byte_real.h"

namespace kinetra {

// An effect's number is its index in Effects, so the order of that table is part of the file
// format. The comparison is exact, case included.
std::optional<int16_t> EffectByName(std::string_view name) {
  for (int i = 0; i < EffectCount; ++i) {
    if (name == Effects[i].Name) return static_cast<int16_t>(i);
  }
  return std::nullopt;
}

// A number outside the table has no name and comes back as digits: -1 gives "-1".
std::string EffectText(int16_t effect) {
  if (effect >= 0 && effect < EffectCount) return Effects[effect].Name;
  return std::to_string(effect);
}

// Returns the name upper-cased, or nothing with the reason in `why`, which is left untouched on
// success. ParseManifest uses it for the name key and for the manifest's own file name,
// ExtractShow for the stem of a root file.
std::optional<std::string> CheckShowName(std::string_view name, std::string& why) {
  if (name.empty() || name.size() > 8) {
    why = "the show name \"" + std::string(name) + "\" must have 1 to 8 characters";
    return std::nullopt;
  }
  std::string upper;
  for (char c : name) {
    // The character functions of the C library are undefined for negative values, which a plain
    // char can hold for bytes above 127.
    const unsigned char u = static_cast<unsigned char>(c);
    // The characters that DOS takes in a file name, besides letters and digits.
    if (!std::isalnum(u) &&
        std::string_view("!#$%&'()-@^_`{}~").find(c) == std::string_view::npos) {
      why = "the show name \"" + std::string(name) + "\" holds '" + std::string(1, c) +
            "', which DOS does not take in a file name (letters, digits and !#$%&'()-@^_`{}~ are "
            "allowed)";
      return std::nullopt;
    }
    upper += static_cast<char>(std::toupper(u));
  }
  // DOS opens a device for these names whatever the extension.
  static const std::set<std::string> kDevices = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1",
                                                 "COM2", "COM3", "COM4", "COM5", "COM6",   "COM7",
                                                 "COM8", "COM9", "LPT1", "LPT2", "LPT3",   "LPT4",
                                                 "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  // The test is made on the upper-cased name, so "con" and "Con" are refused as well.
  if (kDevices.count(upper)) {
    why = "the show name \"" + upper + "\" is a DOS device name";
    return std::nullopt;
  }
  // rfind from position 0 can match only at the start, which makes this a prefix test: ZZZ1 is
  // refused, AZZZ is not.
  if (upper.rfind("ZZZ", 0) == 0) {
    why = "the show name \"" + upper + "\" begins with \"ZZZ\", which marks an unbuilt player";
    return std::nullopt;
  }
  return upper;
}

namespace {

// Problems found while reading, each naming the manifest and its line.
struct Report {
  std::string File;
  // Errors are held back until ThrowErrors, so that one run can tell the user about many mistakes.
  // Warnings go to the caller's list at once and stay there even when errors are thrown later.
  std::vector<Problem> Errors;
  std::vector<std::string>* Warnings;

  void Error(int line, const std::string& text) { Errors.push_back({File, line, text}); }
  void Warn(int line, const std::string& text) {
    Warnings->push_back(Problem{File, line, text}.Format());
  }
  // Throws every error found, if any.
  void ThrowErrors() {
    // The list is moved into the exception, so the report is spent once this throws.
    if (!Errors.empty()) throw KinetraError(std::move(Errors));
  }
};

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// A text field: a string of printable ASCII of at most `limit` characters.
std::optional<std::string> TextField(const toml::node& node, const char* key, size_t limit,
                                     Report& report, const std::string& where) {
  const auto text = node.value<std::string>();
  if (!node.is_string() || !text) {
    report.Error(LineOf(node), where + key + " must be a string");
    return std::nullopt;
  }
  if (!IsPrintableAscii(*text)) {
    report.Error(LineOf(node),
                 where + key + " \"" + *text + "\" may hold only printable ASCII characters");
    return std::nullopt;
  }
  // size() counts bytes. The ASCII check above has to come first, for only then is a byte a
  // character and the number in the message right.
  if (text->size() > limit) {
    report.Error(LineOf(node), where + key + " \"" + *text +
                                   "\" is too long: " + std::to_string(text->size()) +
                                   " characters, at most " + std::to_string(limit));
    return std::nullopt;
  }
  return text;
}

// The settings a slide takes from [defaults] unless it names its own.
struct Settings {
  // These initial values hold when neither [defaults] nor the slide names a key. ParseManifest
  // lets [defaults] change one Settings object and then gives each slide its own copy to change
  // further.
  SixByteReal Time = DoubleToSixByteReal(5.0);
  int16_t Entry = 1;  // fade
  int16_t Exit = 1;   // fade
  uint8_t Direct = 0;
  std::string Options;
  ScaleMode Scale = ScaleMode::None;
  bool BlackEntry0 = true;
  bool Dither = true;
  bool SharedPalette = false;
};

// The keys of each table, for suggestions when a key is not one of them.
const std::vector<std::string_view> kShowKeys = {"name", "defaults", "slide"};
// ApplySetting decides which keys are accepted; this list and the next only feed the suggestions.
// A new setting has to be added to both, or a misspelling of it gets no hint.
const std::vector<std::string_view> kSettingKeys = {"time",          "entry",   "exit",
                                                    "direct",        "options", "scale",
                                                    "black-entry-0", "dither",  "shared-palette"};
const std::vector<std::string_view> kSlideKeys = {
    "picture", "name",    "description", "time",          "entry",  "exit",
    "direct",  "options", "scale",       "black-entry-0", "dither", "shared-palette"};

// "unknown key "tiem"; did you mean "time"?", or `otherwise` after the
// unknown key when no key is near.
std::string UnknownKey(std::string_view key, const std::vector<std::string_view>& keys,
                       const std::string& otherwise = {}) {
  std::string text = "unknown key \"" + std::string(key) + "\"";
  const std::string nearest = NearestWord(key, keys);
  if (!nearest.empty()) return text + "; did you mean \"" + nearest + "\"?";
  return text + otherwise;
}

std::string EffectList() {
  std::string list;
  for (int i = 0; i < EffectCount; ++i) list += (i ? ", " : "") + std::string(Effects[i].Name);
  return list;
}

// Applies one setting key; false when `key` is not a setting.
bool ApplySetting(std::string_view key, const toml::node& node, Settings& s, Report& report,
                  const std::string& where) {
  // The result tells only whether the key is known. A bad value is reported here and still returns
  // true, so that the caller does not call the key unknown as well; the setting then keeps its
  // earlier value.
  const int line = LineOf(node);
  const std::string name(key);
  if (key == "time") {
    double seconds = 0;
    // TOML keeps integers and floats apart, so both are looked for: time = 5 and time = 5.0 mean
    // the same.
    if (auto i = node.as_integer()) {
      seconds = static_cast<double>(i->get());
    } else if (auto f = node.as_floating_point()) {
      seconds = f->get();
    } else {
      report.Error(line, where + "time must be a number of seconds");
      return true;
    }
    try {
      s.Time = DoubleToSixByteReal(seconds);
    } catch (const std::range_error&) {
      report.Error(line, where + "time " + std::to_string(seconds) +
                             " does not fit a six-byte real (below 1.7e38 seconds)");
      return true;
    }
    // A time of 0 or less is accepted with a warning. The second warning is for a positive time so
    // small that the conversion to a six-byte real rounds it to 0.
    if (seconds <= 0) {
      report.Warn(line, where +
                            "a time of 0 or less keeps the slide up only while the next "
                            "picture loads");
    } else if (SixByteRealToDouble(s.Time) == 0) {
      report.Warn(line, where + "time is too small for a six-byte real and becomes 0");
    }
  } else if (key == "entry" || key == "exit") {
    int16_t effect = 0;
    if (auto text = node.value<std::string>(); node.is_string() && text) {
      const auto found = EffectByName(*text);
      if (!found) {
        report.Error(line, where + name + " effect \"" + *text + "\" is unknown; the effects are " +
                               EffectList() + ", or a number");
        return true;
      }
      effect = *found;
    } else if (auto i = node.as_integer()) {
      // TOML integers have 64 bits. The range is checked before narrowing, because 65537 would
      // otherwise turn into 1 and silently choose another effect.
      if (i->get() < INT16_MIN || i->get() > INT16_MAX) {
        report.Error(line, where + name + " effect " + std::to_string(i->get()) +
                               " is outside -32768..32767");
        return true;
      }
      effect = static_cast<int16_t>(i->get());
      // A number that is in range but names no effect is kept, with a warning. WriteManifestText
      // writes such numbers out, so an extracted show that holds one can still be rebuilt.
      if (effect < 0 || effect >= EffectCount) {
        report.Warn(line, where + name + " effect " + std::to_string(effect) +
                              " is not one of 0..11 and draws nothing");
      }
    } else {
      report.Error(line, where + name + " must be an effect name or number");
      return true;
    }
    (key == "entry" ? s.Entry : s.Exit) = effect;
  } else if (key == "direct") {
    if (auto b = node.as_boolean()) {
      // The field is a whole byte. Besides true and false, numbers from 0 to 255 are taken, since
      // WriteManifestText writes a number for any value other than 0 and 1.
      s.Direct = b->get() ? 1 : 0;
    } else if (auto i = node.as_integer(); i && i->get() >= 0 && i->get() <= 255) {
      s.Direct = static_cast<uint8_t>(i->get());
    } else {
      report.Error(line, where + "direct must be true or false");
    }
  } else if (key == "options") {
    // TextField reports its own errors; on failure the options set before, perhaps by [defaults],
    // stay.
    if (auto text = TextField(node, "options", 5, report, where)) s.Options = *text;
  } else if (key == "scale") {
    const auto text = node.value<std::string>();
    // An empty optional compares unequal to any string, so a value of another type falls through
    // to the error at the end.
    if (node.is_string() && text == "none") {
      s.Scale = ScaleMode::None;
    } else if (node.is_string() && text == "fit") {
      s.Scale = ScaleMode::Fit;
    } else if (node.is_string() && text == "stretch") {
      s.Scale = ScaleMode::Stretch;
    } else if (node.is_string() && text == "crop") {
      s.Scale = ScaleMode::Crop;
    } else {
      report.Error(line, where + "scale must be \"none\", \"fit\", \"crop\" or \"stretch\"");
    }
  } else if (key == "black-entry-0" || key == "dither" || key == "shared-palette") {
    // The reference picks the field to set, so the three switches share one type check. The last
    // case is black-entry-0.
    bool& flag = key == "dither"           ? s.Dither
                 : key == "shared-palette" ? s.SharedPalette
                                           : s.BlackEntry0;
    if (auto b = node.as_boolean()) {
      flag = b->get();
    } else {
      report.Error(line, where + name + " must be true or false");
    }
  } else {
    return false;
  }
  return true;
}

// The default slide name: the picture's file name without its extension,
// upper-cased, cut to 8 characters.
std::string NameFromPicture(const std::filesystem::path& picture) {
  // For example, holiday-beach.png gives HOLIDAY-. The cut to 8 comes first, and characters that
  // are not printable ASCII are replaced, so the result meets the limits TextField sets for a name
  // that is given.
  std::string name = PrintableAscii(picture.stem().string().substr(0, 8), '_');
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// A syntax error is thrown at once. Every other error is gathered in the report while reading goes
// on, and all are thrown together at the end, so a manifest that is returned had none.
Manifest ParseManifest(std::string_view text, const std::filesystem::path& file,
                       std::vector<std::string>& warnings) {
  Report report{file.string(), {}, &warnings};
  toml::table root;
  try {
    root = toml::parse(text, file.string());
  } catch (const toml::parse_error& e) {
    throw KinetraError(report.File, static_cast<int>(e.source().begin.line),
                       std::string(e.description()));
  }

  Manifest manifest;
  manifest.File = file;
  const std::filesystem::path folder = file.parent_path();
  // The loop over the top-level keys only fills this and remembers where the slides are. Slides
  // are read after it, so [defaults] applies to them wherever it stands in the text.
  Settings defaults;
  const toml::array* slides = nullptr;
  int slidesLine = 1;
  std::optional<std::string> showName;

  for (auto&& [key, node] : root) {
    const int line = LineOf(node);
    if (key == "name") {
      if (auto value = node.value<std::string>(); node.is_string() && value) {
        std::string why;
        showName = CheckShowName(*value, why);
        if (!showName) report.Error(line, why);
      } else {
        report.Error(line, "name must be a string");
      }
    } else if (key == "defaults") {
      const toml::table* table = node.as_table();
      if (!table) {
        report.Error(line, "defaults must be a table");
        continue;
      }
      for (auto&& [setting, value] : *table) {
        if (!ApplySetting(setting.str(), value, defaults, report, "defaults: ")) {
          report.Error(LineOf(value),
                       "defaults: " + UnknownKey(setting.str(), kSettingKeys,
                                                 " (picture, name and description belong to a "
                                                 "slide)"));
        }
      }
    } else if (key == "slide") {
      // Points into root, which must therefore stay alive and unchanged until the slides are read.
      // It is null when the value is no array.
      slides = node.as_array();
      slidesLine = line;
      if (!slides) report.Error(line, "slide must be an array of tables: write [[slide]]");
    } else {
      report.Error(
          line, UnknownKey(key.str(), kShowKeys, " (the keys are name, [defaults] and [[slide]])"));
    }
  }
  // The file name stands in only when the name key is missing: holiday.toml gives HOLIDAY. A name
  // that was given but refused has already been reported. With other errors present the fallback
  // is skipped, since nothing will be returned.
  if (!showName && report.Errors.empty() && !root.contains("name")) {
    std::string why;
    showName = CheckShowName(file.stem().string(), why);
    if (!showName) report.Error(1, "the manifest names no show: add name = \"NAME\"");
  }
  if (showName) manifest.Name = *showName;

  if (!slides || slides->empty()) {
    // An empty array is always reported. A missing one is reported only when nothing else is
    // wrong, so that a slide key of the wrong type does not bring a second message.
    if (slides || report.Errors.empty()) report.Error(slidesLine, "the show has no slides");
  } else if (slides->size() > MaxSlides) {
    // Counting from 0, the element at MaxSlides is the first one too many, so the message points
    // at the line where the surplus begins. The slides are still read below, to report their own
    // errors too.
    report.Error(LineOf((*slides)[MaxSlides]), "the show has " + std::to_string(slides->size()) +
                                                   " slides; the player holds at "
                                                   "most " +
                                                   std::to_string(MaxSlides));
  }

  if (slides) {
    int number = 0;
    for (const toml::node& node : *slides) {
      ++number;
      const std::string where = "slide " + std::to_string(number) + ": ";
      const toml::table* table = node.as_table();
      if (!table) {
        report.Error(LineOf(node), where + "must be a table");
        continue;
      }
      ManifestSlide slide;
      slide.Line = LineOf(node);
      // A fresh copy for each slide, so that one slide's settings do not carry over to the next.
      Settings s = defaults;
      std::optional<std::string> name;
      bool hasPicture = false;
      for (auto&& [key, value] : *table) {
        if (key == "picture") {
          const auto path = value.value<std::string>();
          if (!value.is_string() || !path || path->empty()) {
            report.Error(LineOf(value), where + "picture must be a file name");
            continue;
          }
          hasPicture = true;
          // A relative name is taken from the manifest's folder, not from the current one. With an
          // absolute name, the path operator drops the folder.
          slide.Picture = folder / std::filesystem::path(*path);
        } else if (key == "name") {
          name = TextField(value, "name", 8, report, where);
        } else if (key == "description") {
          if (auto d = TextField(value, "description", 25, report, where)) slide.Description = *d;
        } else if (!ApplySetting(key.str(), value, s, report, where)) {
          report.Error(LineOf(value), where + UnknownKey(key.str(), kSlideKeys));
        }
      }
      // A picture key with a bad value has been reported above; this is only for a slide without
      // the key.
      if (!hasPicture && !table->contains("picture")) {
        report.Error(slide.Line, where + "names no picture");
      }
      // An explicit empty name is kept as it is, because the optional then holds a value. Only a
      // name that is missing or was refused is made from the picture's file name.
      slide.Name = name ? *name : NameFromPicture(slide.Picture);
      slide.DisplayTime = s.Time;
      slide.EntryEffect = s.Entry;
      slide.ExitEffect = s.Exit;
      slide.DirectChange = s.Direct;
      slide.Options = s.Options;
      slide.Fitting.Scale = s.Scale;
      slide.Fitting.BlackEntry0 = s.BlackEntry0;
      slide.Fitting.Dither = s.Dither;
      slide.SharedPalette = s.SharedPalette;
      manifest.Slides.push_back(slide);
    }
  }

  report.ThrowErrors();
  return manifest;
}

Manifest ReadManifest(const std::filesystem::path& file, std::vector<std::string>& warnings) {
  // The second argument is 4 MiB (4,194,304 bytes). The text view below points into `contents`,
  // which has to live until the parse is over.
  const Bytes contents = ReadWholeFile(file, 4u << 20);
  return ParseManifest(
      std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()), file,
      warnings);
}

namespace {

// The slides read together: a run of slides joined by direct changes that
// shares a palette, or one slide. In show order, a run going on from the
// last slide to the first.
std::vector<std::vector<size_t>> PictureGroups(const Manifest& manifest) {
  // A slide with a direct change is joined to the one after it, and the last slide to the first.
  // Take five slides, counted from 0, with direct changes on 1 and 4: the runs are {1, 2}, {3} and
  // {4, 0}. A run stays together only if it shares a palette; otherwise each of its slides becomes
  // a group of its own.
  const std::vector<ManifestSlide>& slides = manifest.Slides;
  const size_t n = slides.size();
  std::vector<std::vector<size_t>> groups;
  const auto add = [&](std::vector<size_t> run) {
    // One slide with a shared palette is enough to put its whole run on a common one.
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
  // When every slide is joined, the show is a closed ring: the loop below would find no slide to
  // start a run at, so the ring is taken whole from slide 0. An empty manifest comes here too and
  // gives no groups.
  if (std::all_of(slides.begin(), slides.end(),
                  [](const ManifestSlide& s) { return s.DirectChange != 0; })) {
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i) all[i] = i;
    add(std::move(all));
    return groups;
  }
  for (size_t first = 0; first < n; ++first) {
    // A run starts at a slide whose predecessor is not joined to it. Adding n before taking 1 away
    // keeps the unsigned index from wrapping at slide 0, whose predecessor is the last slide.
    if (joined((first + n - 1) % n)) continue;  // inside a run
    std::vector<size_t> run = {first};
    // Each joined slide brings in its successor, so the run ends with the first slide that has no
    // direct change. There is one, as the case of all slides joined has returned above.
    for (size_t i = first; joined(i); i = (i + 1) % n) run.push_back((i + 1) % n);
    add(std::move(run));
  }
  // A run that passes the end of the show and shares no palette is split into groups such as {4}
  // and {0}, in that order. Sorting by first slide puts them back into show order; the order
  // inside a group is not changed.
  std::sort(groups.begin(), groups.end());
  return groups;
}

// What reading one slide gave: its picture, or the error that stopped it.
struct SlideOutcome {
  SlidePicture Picture;
  std::vector<std::string> Notes;
  std::string Error;
  // Kept so that LoadShow can throw it again on the calling thread.
  std::exception_ptr Unexpected;  // anything but a KinetraError
  bool Failed = false;
};

// Calls task(i) for every i below `count` on `threads` threads, each thread
// taking the next i when it is free.
template <typename Task>
void ForEachInParallel(size_t count, unsigned threads, const Task& task) {
  // The counter is shared, and its increment is atomic, so each index goes to exactly one thread.
  // Long tasks do not hold up the rest, as no share of the work is fixed beforehand.
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // Keeps the quantiser from spreading over more threads inside each worker, where its helpers
    // would compete with this pool for the cores.
    QuantiseOnThisThreadOnly();
    // An exception that leaves a pool thread ends the program, so tasks have to keep their
    // failures to themselves; LoadGroup does so for picture reading through Attempt.
    for (size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  // If not even one thread could be started, the calling thread does all the work itself.
  if (pool.empty()) work();
  // The workers use `next` and `task` by reference, so all must have ended before this function
  // returns.
  for (std::thread& thread : pool) thread.join();
}

// Runs `read` for one slide and keeps what it throws in its outcome.
template <typename Read>
bool Attempt(SlideOutcome& outcome, const Read& read) {
  try {
    read();
    return true;
  } catch (const KinetraError& e) {
    // An expected error is kept as text, to be reported with the slide's line. Anything else is
    // kept whole below, type included. Failed is set in both cases.
    outcome.Error = e.what();
  } catch (...) {
    outcome.Unexpected = std::current_exception();
  }
  outcome.Failed = true;
  return false;
}

void LoadGroup(const Manifest& manifest, const std::vector<size_t>& group,
               std::vector<SlideOutcome>& outcomes) {
  // Each slide is in exactly one group, so threads running this side by side write to different
  // elements of `outcomes` and need no lock. That holds only while the vector is not resized.
  if (group.size() == 1) {
    const ManifestSlide& slide = manifest.Slides[group[0]];
    SlideOutcome& outcome = outcomes[group[0]];
    Attempt(outcome, [&] {
      outcome.Picture = ReadPictureFile(slide.Picture, slide.Fitting, outcome.Notes);
    });
    return;
  }
  std::vector<ScreenPicture> pictures(group.size());
  std::vector<std::string> names;
  std::vector<PictureOptions> options;
  bool read = true;
  for (size_t k = 0; k < group.size(); ++k) {
    const ManifestSlide& slide = manifest.Slides[group[k]];
    names.push_back(slide.Picture.string());
    options.push_back(slide.Fitting);
    // Attempt stands to the left of &&, so it runs even after an earlier slide has failed. Every
    // unreadable picture of the group is reported that way, not just the first.
    read = Attempt(outcomes[group[k]],
                   [&] {
                     pictures[k] = DecodeScreenPicture(ReadWholeFile(slide.Picture), names.back(),
                                                       slide.Fitting);
                   }) &&
           read;
  }
  // A common palette needs all the pictures. The slides that did read are left without one and not
  // marked as failed; the failed slide makes LoadShow throw before it returns any of them.
  if (!read) return;
  std::vector<SlidePicture> shared;
  // An error in making the common palette belongs to no single slide and is booked on the first of
  // the group. The results come back in group order, which the loop below relies on.
  if (!Attempt(outcomes[group[0]], [&] { shared = ToSharedPalette(pictures, names, options); })) {
    return;
  }
  for (size_t k = 0; k < group.size(); ++k) outcomes[group[k]].Picture = std::move(shared[k]);
}

}  // namespace

std::vector<SlideSpec> LoadShow(const Manifest& manifest, std::vector<std::string>& warnings,
                                const LoadOptions& options) {
  Report report{manifest.File.string(), {}, &warnings};
  // Pictures are read in parallel, group by group, and each result is stored under its slide's
  // index. All reporting waits for the pass afterwards, which goes in show order, so messages do
  // not depend on which thread finished first.
  const std::vector<std::vector<size_t>> groups = PictureGroups(manifest);
  std::vector<SlideOutcome> outcomes(manifest.Slides.size());
  unsigned threads = options.Threads ? options.Threads : std::thread::hardware_concurrency();
  // The processor count may come back as 0 when it is unknown, and becomes 1 here. More threads
  // than groups would be idle: 8 cores and 3 groups give 3 threads. The inner max keeps the upper
  // bound from falling below the lower one.
  threads =
      static_cast<unsigned>(std::clamp<size_t>(threads, 1, std::max<size_t>(groups.size(), 1)));
  std::mutex progressLock;
  size_t done = 0;
  ForEachInParallel(groups.size(), threads, [&](size_t g) {
    LoadGroup(manifest, groups[g], outcomes);
    if (options.Progress) {
      // The lock covers both the sum and the call, so the callback runs one call at a time and
      // sees `done` only grow. A group counts all its slides at once, failed ones included.
      const std::lock_guard<std::mutex> hold(progressLock);
      done += groups[g].size();
      options.Progress(done, manifest.Slides.size());
    }
  });

  std::vector<SlideSpec> specs;
  for (size_t i = 0; i < manifest.Slides.size(); ++i) {
    const ManifestSlide& slide = manifest.Slides[i];
    SlideOutcome& outcome = outcomes[i];
    // The first unexpected exception in show order ends the load at once, ahead of any slide
    // errors gathered so far.
    if (outcome.Unexpected) std::rethrow_exception(outcome.Unexpected);
    SlideSpec spec;
    static_cast<SlideDescription&>(spec) = slide;
    for (const std::string& note : outcome.Notes) report.Warn(slide.Line, note);
    if (outcome.Failed) {
      report.Error(slide.Line, outcome.Error);
    } else {
      spec.Picture = std::move(outcome.Picture.Pixels);
      std::copy(outcome.Picture.Palette.begin(), outcome.Picture.Palette.end(),
                spec.Palette.begin());
    }
    // A failed slide is added too, without a picture, to keep indices in `specs` equal to those in
    // the manifest. ThrowErrors below makes sure such an entry is not returned.
    specs.push_back(std::move(spec));
  }
  report.ThrowErrors();
  // A direct change leaves the palette alone: the next slide shows with this
  // slide's palette.
  for (size_t i = 0; i < specs.size(); ++i) {
    // The slide after the last is the first, as the show goes round. A single slide is its own
    // successor, so its palette matches and no warning comes.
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

namespace {

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Only the quote and the backslash are escaped, which is enough for printable ASCII. Control
    // characters would pass through unchanged, so callers must clean their text first, as
    // ExtractShow does.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The shortest decimal that reads back as the same double, always with a
// decimal point or exponent so that it stays a TOML float.
std::string FloatText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // to_chars writes 5.0 as "5", which TOML would read as an integer, so ".0" is added. A point, an
  // exponent as in 1e+20, or the n of inf and nan marks the text as a float already.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

// Unlike EffectText, this puts a name in quotes and leaves a number bare, which is how
// ApplySetting tells the two apart when it reads them.
std::string EffectValue(int16_t effect) {
  if (effect >= 0 && effect < EffectCount) return Quoted(Effects[effect].Name);
  return std::to_string(effect);
}

}  // namespace

std::string WriteManifestText(const std::string& showName,
                              const std::vector<ManifestEntry>& slides) {
  // Each slide is written out in full, with no [defaults] table. Keys that are not written, such
  // as scale and dither, take the initial values of Settings when the text is read back.
  std::ostringstream out;
  out << "# Show manifest written by kinetra extract; `kinetra build` on it gives\n"
         "# the same library.\n"
      << "name = " << Quoted(showName) << "\n";
  for (const ManifestEntry& s : slides) {
    out << "\n[[slide]]\n"
        << "picture = " << Quoted(s.Picture) << "\n"
        << "name = " << Quoted(s.Name) << "\n"
        << "description = " << Quoted(s.Description) << "\n"
        << "time = " << FloatText(SixByteRealToDouble(s.DisplayTime)) << "\n"
        << "entry = " << EffectValue(s.EntryEffect) << "\n"
        << "exit = " << EffectValue(s.ExitEffect) << "\n";
    if (s.DirectChange == 0 || s.DirectChange == 1) {
      out << "direct = " << (s.DirectChange ? "true" : "false") << "\n";
    } else {
      // The cast is needed because a stream prints a uint8_t as a character: 65 would come out as
      // A.
      out << "direct = " << static_cast<int>(s.DirectChange) << "\n";
    }
    out << "options = " << Quoted(s.Options) << "\n";
    // True is the value assumed when the key is missing, so only false has to be written.
    if (!s.BlackEntry0) out << "black-entry-0 = false\n";
  }
  return out.str();
}

}  // namespace kinetra

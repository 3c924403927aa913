// Show manifests in TOML, read with toml++.
#include "kinetra/manifest/manifest.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <utility>

#include "kinetra/input_file.h"
#include "kinetra/pictures/colours.h"
#include "kinetra/text.h"
#include "platform/host/six_byte_real.h"
#include "platform/machine.h"
#include "show/show.h"

namespace kinetra {

// An effect's number is its place in Effects. The match is exact, so capital letters make a
// different name.
std::optional<int16_t> EffectByName(std::string_view name) {
  for (int i = 0; i < EffectCount; ++i) {
    if (name == Effects[i].Name) return static_cast<int16_t>(i);
  }
  return std::nullopt;
}

// The range is tested before the table is indexed, since root files and manifests may carry any
// 16-bit number.
const char* EffectName(int16_t effect) {
  return effect >= 0 && effect < EffectCount ? Effects[effect].Name : nullptr;
}

// Falls back to the digits, so effect -1 gives "-1" and there is always something to print.
std::string EffectText(int16_t effect) {
  const char* name = EffectName(effect);
  return name != nullptr ? name : std::to_string(effect);
}

// Returns the name in capitals, so "my-show" gives "MY-SHOW". `why` is written only when the
// result is empty; the first rule broken decides its text.
std::optional<std::string> CheckShowName(std::string_view name, std::string& why) {
  if (name.empty() || name.size() > 8) {
    why = "the show name \"" + std::string(name) + "\" must have 1 to 8 characters";
    return std::nullopt;
  }
  std::string upper;
  for (char c : name) {
    // isalnum and toupper are undefined for negative values, which a plain char above 127 can
    // have.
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
  // Compared in capitals, so "con" is caught too. The whole name has to match: "COM10" passes.
  if (kDevices.count(upper)) {
    why = "the show name \"" + upper + "\" is a DOS device name";
    return std::nullopt;
  }
  if (upper.rfind("ZZZ", 0) == 0) {
    why = "the show name \"" + upper + "\" begins with \"ZZZ\", which marks an unbuilt player";
    return std::nullopt;
  }
  return upper;
}

namespace {

using Report = ManifestProblems;

// Gives the line on which the node begins in the manifest, for use in messages.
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
  // Comes after the ASCII check, so that one byte is one character and size() counts what the
  // message says.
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
  // Slides from a manifest start from 5.0 seconds, not from the 2.0 of SlideDescription, because
  // ReadSlide overwrites DisplayTime with this value.
  SixByteReal Time = DoubleToSixByteReal(5.0);
  int16_t Entry = 1;  // fade
  int16_t Exit = 1;   // fade
  uint8_t Direct = 0;
  std::string Options;
  // The picture settings start from PictureOptions' own values, so a manifest that is silent about
  // them gets the same fitting as a default PictureOptions.
  ScaleMode Scale = PictureOptions{}.Scale;
  Rgb Background = PictureOptions{}.Background;
  bool BlackEntry0 = PictureOptions{}.BlackEntry0;
  bool Dither = PictureOptions{}.Dither;
  bool SharedPalette = false;
};

// "unknown key "tiem"; did you mean "time"?", or `otherwise` after the
// unknown key when no key is near.
std::string UnknownKey(std::string_view key, const std::vector<std::string_view>& keys,
                       const std::string& otherwise = {}) {
  std::string text = "unknown key \"" + std::string(key) + "\"";
  const std::string nearest = NearestWord(key, keys);
  if (!nearest.empty()) return text + "; did you mean \"" + nearest + "\"?";
  return text + otherwise;
}

// Built from the table that EffectByName searches, so the message lists just the names that are
// accepted.
std::string EffectList() {
  std::string list;
  for (int i = 0; i < EffectCount; ++i) list += (i ? ", " : "") + std::string(Effects[i].Name);
  return list;
}

// One setting's value, read into `s`; `key` names it, `where` says where it
// stands ("slide 3: ", "defaults: ").
struct Setting {
  // Made for one reader call and holds only references and views. A reader that reports an error
  // leaves Into as it was, so the slide keeps the value it had before; a warning still lets the
  // new value in.
  std::string_view Key;
  const toml::node& Node;
  Settings& Into;
  Report& Problems;
  const std::string& Where;

  int Line() const { return LineOf(Node); }
  void Error(const std::string& text) const { Problems.Error(Line(), Where + text); }
  void Warn(const std::string& text) const { Problems.Warn(Line(), Where + text); }
};

// A number as a person writes it: "2.5", "100000", "1e+40".
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Takes the number, converts it, and only then warns: the limits concern the six-byte value that
// the player will use, which can differ from what was written.
void ReadTime(const Setting& s) {
  double seconds = 0;
  // TOML keeps integers and floating-point numbers apart, so both 5 and 5.0 need a branch.
  if (auto i = s.Node.as_integer()) {
    seconds = static_cast<double>(i->get());
  } else if (auto f = s.Node.as_floating_point()) {
    seconds = f->get();
  } else {
    return s.Error("time must be a number of seconds");
  }
  try {
    // TOML also allows inf and nan, and the conversion throws for these as it does for numbers
    // that are too large.
    s.Into.Time = DoubleToSixByteReal(seconds);
  } catch (const std::range_error&) {
    return s.Error("time " + NumberText(seconds) +
                   " does not fit a six-byte real (whose largest value is 1.7014118e38)");
  }
  // The player measures a slide's time by the BIOS tick count, which starts
  // again from 0 at midnight: it never sees more than a day go by.
  const double longest = (TicksPerDay - 1) / SixByteRealToDouble(TicksPerSecond);
  // Tested first, so that a time written as 0 is not reported as too small. The second case is for
  // positive numbers that the conversion turned into 0, such as 1e-40, which lies below 2^-128.
  if (seconds <= 0) {
    s.Warn("a time of 0 or less keeps the slide up only while the next picture loads");
  } else if (SixByteRealToDouble(s.Into.Time) == 0) {
    s.Warn("time is too small for a six-byte real and becomes 0");
  } else if (SixByteRealToDouble(s.Into.Time) > longest) {
    s.Warn("time " + NumberText(seconds) + " is never reached: the player counts a slide's time " +
           "by the BIOS tick count, which starts again at midnight, so it sees at most " +
           NumberText(static_cast<double>(static_cast<long>(longest))) +
           " seconds go by; the slide stays up until a key is pressed");
  }
}

// "entry" or "exit": an effect by name or number.
void ReadEffect(const Setting& s) {
  // One reader serves both keys; the key names the setting in messages and picks the field at the
  // end.
  const std::string name(s.Key);
  int16_t effect = 0;
  if (auto text = s.Node.value<std::string>(); s.Node.is_string() && text) {
    const auto found = EffectByName(*text);
    if (!found) {
      return s.Error(name + " effect \"" + *text + "\" is unknown; the effects are " +
                     EffectList() + ", or a number");
    }
    effect = *found;
  } else if (auto i = s.Node.as_integer()) {
    // The range is checked on the 64-bit number before the cast. Otherwise 65537 would shrink to 1
    // and pass as a valid effect.
    if (i->get() < INT16_MIN || i->get() > INT16_MAX) {
      return s.Error(name + " effect " + std::to_string(i->get()) + " is outside -32768..32767");
    }
    effect = static_cast<int16_t>(i->get());
    // Such a number is still stored, with a warning only, since the record can hold it.
    if (effect < 0 || effect >= EffectCount) {
      s.Warn(name + " effect " + std::to_string(effect) + " is not one of 0..11 and draws nothing");
    }
  } else {
    return s.Error(name + " must be an effect name or number");
  }
  (s.Key == "entry" ? s.Into.Entry : s.Into.Exit) = effect;
}

// true becomes 1, while a number goes into the record byte as written, so values such as 2 can be
// set as well.
void ReadDirect(const Setting& s) {
  if (auto b = s.Node.as_boolean()) {
    s.Into.Direct = b->get() ? 1 : 0;
  } else if (auto i = s.Node.as_integer(); i && i->get() >= 0 && i->get() <= 255) {
    s.Into.Direct = static_cast<uint8_t>(i->get());
  } else {
    s.Error("direct must be true, false or a number 0..255");
  }
}

void ReadOptions(const Setting& s) {
  // TextField has already reported the fault when it returns nothing, so the letters from the
  // defaults stay without a second message.
  if (auto text = TextField(s.Node, "options", 5, s.Problems, s.Where)) s.Into.Options = *text;
}

void ReadScale(const Setting& s) {
  static const std::pair<const char*, ScaleMode> kModes[] = {{"fit", ScaleMode::Fit},
                                                             {"crop", ScaleMode::Crop},
                                                             {"stretch", ScaleMode::Stretch},
                                                             {"none", ScaleMode::None}};
  const auto text = s.Node.value<std::string>();
  // A value that is not a string matches no mode and reaches the same error as an unknown word.
  for (const auto& [name, mode] : kModes) {
    if (s.Node.is_string() && text == name) {
      s.Into.Scale = mode;
      return;
    }
  }
  s.Error("scale must be \"fit\", \"crop\", \"stretch\" or \"none\"");
}

// "#rrggbb" or a colour's name.
void ReadBackground(const Setting& s) {
  const auto text = s.Node.value<std::string>();
  if (!s.Node.is_string() || !text) {
    return s.Error("background must be a colour: \"#rrggbb\" or a name such as \"white\"");
  }
  // ParseColour gets the text as written; the lower-cased copy below only serves the search for a
  // suggestion.
  if (const auto colour = ParseColour(*text)) {
    s.Into.Background = *colour;
    return;
  }
  std::string lower;
  for (char c : *text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string nearest = NearestWord(lower, ColourNames());
  if (!nearest.empty()) {
    return s.Error("background \"" + *text + "\" is not a colour; did you mean \"" + nearest +
                   "\"?");
  }
  const std::vector<std::string> names(ColourNames().begin(), ColourNames().end());
  s.Error("background \"" + *text + "\" is not a colour: write \"#rrggbb\" (hex) or one of " +
          ListText(names));
}

// "black-entry-0", "dither" or "shared-palette".
void ReadFlag(const Setting& s) {
  // A reference to the chosen member. Any key other than the first two lands on BlackEntry0, so a
  // new flag in kSettingReaders needs its own case here.
  bool& flag = s.Key == "dither"           ? s.Into.Dither
               : s.Key == "shared-palette" ? s.Into.SharedPalette
                                           : s.Into.BlackEntry0;
  if (auto b = s.Node.as_boolean()) {
    flag = b->get();
  } else {
    s.Error(std::string(s.Key) + " must be true or false");
  }
}

// The setting keys, each with its reader.
const std::pair<std::string_view, void (*)(const Setting&)> kSettingReaders[] = {
    {"time", ReadTime},           {"entry", ReadEffect},
    {"exit", ReadEffect},         {"direct", ReadDirect},
    {"options", ReadOptions},     {"scale", ReadScale},
    {"black-entry-0", ReadFlag},  {"dither", ReadFlag},
    {"shared-palette", ReadFlag}, {"background", ReadBackground}};

// `keys` followed by the setting keys.
std::vector<std::string_view> WithSettingKeys(std::vector<std::string_view> keys) {
  // Takes the keys from the table that ApplySetting searches, so a setting added there is also
  // offered as a suggestion.
  for (const auto& setting : kSettingReaders) keys.push_back(setting.first);
  return keys;
}

// The keys of each table, for suggestions when a key is not one of them.
const std::vector<std::string_view> kShowKeys = {"name", "defaults", "slide"};
// Has to stay below kSettingReaders: objects at this level are initialised in the order in which
// they are defined in the file.
const std::vector<std::string_view> kSettingKeys = WithSettingKeys({});
const std::vector<std::string_view> kSlideKeys =
    WithSettingKeys({"picture", "name", "description"});

// Applies one setting key; false when `key` is not a setting.
bool ApplySetting(std::string_view key, const toml::node& node, Settings& settings, Report& report,
                  const std::string& where) {
  // True means that the key is known, not that its value was good. A bad value has been reported
  // by the reader, and the caller must not call the key unknown on top of that.
  for (const auto& [name, read] : kSettingReaders) {
    if (key == name) {
      read(Setting{key, node, settings, report, where});
      return true;
    }
  }
  return false;
}

// The default slide name: the picture's file name without its extension,
// upper-cased, cut to 8 characters.
std::string NameFromPicture(const std::filesystem::path& picture) {
  // "holiday-2.png" gives "HOLIDAY-". Characters outside printable ASCII become underscores, so
  // the name meets the rules that TextField sets for a written one.
  std::string name = PrintableAscii(picture.stem().string().substr(0, 8), '_');
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// What the top level of a manifest holds, before its slides are read.
struct ShowTable {
  std::optional<std::string> Name;
  Settings Defaults;
  // Points into the parsed table, which must therefore live as long as the ShowTable;
  // ParseManifest keeps both until it returns.
  const toml::array* Slides = nullptr;
  // Stays 1 when the manifest has no slide key, so the message about missing slides has a line to
  // point to.
  int SlidesLine = 1;
};

void ReadDefaults(const toml::node& node, Settings& defaults, Report& report) {
  const toml::table* table = node.as_table();
  if (!table) return report.Error(LineOf(node), "defaults must be a table");
  // A key that fails here does not stop the loop, so one run reports all the faults in the table.
  for (auto&& [setting, value] : *table) {
    if (!ApplySetting(setting.str(), value, defaults, report, "defaults: ")) {
      report.Error(LineOf(value),
                   "defaults: " + UnknownKey(setting.str(), kSettingKeys,
                                             " (picture, name and description belong to a "
                                             "slide)"));
    }
  }
}

// The show's keys: name, [defaults] and [[slide]].
ShowTable ReadShowTable(const toml::table& root, const std::filesystem::path& file,
                        Report& report) {
  ShowTable show;
  for (auto&& [key, node] : root) {
    const int line = LineOf(node);
    if (key == "name") {
      if (auto value = node.value<std::string>(); node.is_string() && value) {
        std::string why;
        show.Name = CheckShowName(*value, why);
        if (!show.Name) report.Error(line, why);
      } else {
        report.Error(line, "name must be a string");
      }
    } else if (key == "defaults") {
      ReadDefaults(node, show.Defaults, report);
    } else if (key == "slide") {
      // Only the array's place is noted. The slides are read after this function returns, so
      // [defaults] applies to all of them wherever it stands in the file.
      show.Slides = node.as_array();
      show.SlidesLine = line;
      if (!show.Slides) report.Error(line, "slide must be an array of tables: write [[slide]]");
    } else {
      report.Error(
          line, UnknownKey(key.str(), kShowKeys, " (the keys are name, [defaults] and [[slide]])"));
    }
  }
  // The file's name stands in only when there is no name key at all: summer.toml gives SUMMER. A
  // name that was given and refused has its own error and is not replaced. The reason from
  // CheckShowName is dropped, since the user wrote no name it could refer to.
  if (!show.Name && report.Errors.empty() && !root.contains("name")) {
    std::string why;
    show.Name = CheckShowName(file.stem().string(), why);
    if (!show.Name) report.Error(1, "the manifest names no show: add name = \"NAME\"");
  }
  const toml::array* slides = show.Slides;
  if (!slides || slides->empty()) {
    // An empty array is always reported. A missing one is reported only when nothing else is
    // wrong, because a slide key of the wrong type has had its message above.
    if (slides || report.Errors.empty()) report.Error(show.SlidesLine, "the show has no slides");
  } else if (slides->size() > MaxSlides) {
    // Index MaxSlides, counted from 0, is the first slide over the limit, so the message points to
    // the place where the show grows too long.
    report.Error(LineOf((*slides)[MaxSlides]), "the show has " + std::to_string(slides->size()) +
                                                   " slides; the player holds at "
                                                   "most " +
                                                   std::to_string(MaxSlides));
  }
  return show;
}

// Slide `number`'s table: its own keys over the defaults.
ManifestSlide ReadSlide(const toml::table& table, int number, const Settings& defaults,
                        const std::filesystem::path& folder, Report& report) {
  const std::string where = "slide " + std::to_string(number) + ": ";
  ManifestSlide slide;
  slide.Line = LineOf(table);
  // A copy, so what one slide sets does not reach the next.
  Settings s = defaults;
  // Kept apart from slide.Name until the loop is over, because the default name needs the picture,
  // which may come after the name key.
  std::optional<std::string> name;
  bool hasPicture = false;
  for (auto&& [key, value] : table) {
    if (key == "picture") {
      const auto path = value.value<std::string>();
      if (!value.is_string() || !path || path->empty()) {
        report.Error(LineOf(value), where + "picture must be a file name");
        // `hasPicture` stays false here, and the check below the loop asks the table as well, so a
        // bad picture value is not also reported as a missing one.
        continue;
      }
      hasPicture = true;
      // Relative names count from the manifest's folder, not the working directory. An absolute
      // path replaces the folder, as operator/ does.
      slide.Picture = folder / std::filesystem::path(*path);
    } else if (key == "name") {
      name = TextField(value, "name", 8, report, where);
    } else if (key == "description") {
      if (auto d = TextField(value, "description", 25, report, where)) slide.Description = *d;
    } else if (!ApplySetting(key.str(), value, s, report, where)) {
      report.Error(LineOf(value), where + UnknownKey(key.str(), kSlideKeys));
    }
  }
  if (!hasPicture && !table.contains("picture")) {
    report.Error(slide.Line, where + "names no picture");
  }
  // A name refused by TextField falls back to the picture's name too; its error is already in the
  // report. Without a picture the path is empty, and so is the name.
  slide.Name = name ? *name : NameFromPicture(slide.Picture);
  slide.DisplayTime = s.Time;
  slide.EntryEffect = s.Entry;
  slide.ExitEffect = s.Exit;
  slide.DirectChange = s.Direct;
  slide.Options = s.Options;
  slide.Fitting.Scale = s.Scale;
  slide.Fitting.Background = s.Background;
  slide.Fitting.BlackEntry0 = s.BlackEntry0;
  slide.Fitting.Dither = s.Dither;
  slide.SharedPalette = s.SharedPalette;
  return slide;
}

}  // namespace

Manifest ParseManifest(std::string_view text, const std::filesystem::path& file,
                       std::vector<std::string>& warnings, ManifestErrors errors) {
  Report report{file.string(), {}, &warnings};
  toml::table root;
  try {
    // A syntax error throws at once, whatever `errors` asks for, since there is no table to go on
    // with.
    root = toml::parse(text, file.string());
  } catch (const toml::parse_error& e) {
    throw KinetraError(report.File, static_cast<int>(e.source().begin.line),
                       std::string(e.description()));
  }

  Manifest manifest;
  manifest.File = file;
  const ShowTable show = ReadShowTable(root, file, report);
  // When no valid name was found, manifest.Name keeps its initial value and the report says why.
  if (show.Name) manifest.Name = *show.Name;
  if (show.Slides) {
    int number = 0;
    for (const toml::node& node : *show.Slides) {
      // Counted for entries that are not tables too, so slide numbers in messages match positions
      // in the file even where manifest.Slides ends up shorter.
      ++number;
      if (const toml::table* table = node.as_table()) {
        manifest.Slides.push_back(
            ReadSlide(*table, number, show.Defaults, file.parent_path(), report));
      } else {
        report.Error(LineOf(node), "slide " + std::to_string(number) + ": must be a table");
      }
    }
  }
  if (errors == ManifestErrors::Throw) report.ThrowErrors();
  // toml++ walks a table by key and not by line, so errors can arrive out of the file's order.
  // They are sorted before they move into the manifest.
  report.SortErrors();
  manifest.Errors = std::move(report.Errors);
  return manifest;
}

Manifest ReadManifest(const std::filesystem::path& file, std::vector<std::string>& warnings,
                      ManifestErrors errors) {
  // 4u << 20 is 4194304 bytes, the limit handed to ReadWholeFile. The text passed on is only a
  // view, so `contents` has to stay alive until ParseManifest returns.
  const Bytes contents = ReadWholeFile(file, 4u << 20);
  return ParseManifest(
      std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()), file,
      warnings, errors);
}

}  // namespace kinetra

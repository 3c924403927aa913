// Show manifests: fields and defaults, the checks with their line numbers,
// show names, and the pictures a show loads.
#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "kinetra/manifest/manifest.h"
#include "kinetra/manifest/slide_loader.h"
#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "platform/host/six_byte_real.h"
#include "tests/png_fixture.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kinetra::KinetraError;
using kinetra::Manifest;

// Parses text without touching the disk: the made-up path only gives relative picture paths a
// folder, /shows, and messages a file name, show.toml. Warnings are dropped unless the caller
// passes a vector for them.
Manifest Parse(const std::string& text, std::vector<std::string>* warnings = nullptr) {
  std::vector<std::string> ignored;
  // Both arms are named vectors of one type, so the expression is a reference and not a copy: the
  // parser's warnings land in the caller's vector.
  return kinetra::ParseManifest(text, "/shows/show.toml", warnings ? *warnings : ignored);
}

// Turns a refusal into text that can be searched. A manifest that parses gives "(no error)", so a
// search for a message fails and prints that instead. An exception of another type is not caught
// and fails the test by itself.
std::string ErrorOf(const std::string& text) {
  try {
    Parse(text);
  } catch (const KinetraError& e) {
    return e.what();
  }
  return "(no error)";
}

// Writes the six bytes in the order they are stored, so that a test can pin the exact encoding and
// not just the value. Six pairs and five spaces take 17 characters, well inside the buffer.
std::string Hex(const SixByteReal& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", r.Bytes[0], r.Bytes[1],
                r.Bytes[2], r.Bytes[3], r.Bytes[4], r.Bytes[5]);
  return text;
}

TEST(AuthorManifest, ShortManifestTakesDefaults) {
  const Manifest m = Parse(
      "name = \"demo\"\n"
      "[[slide]]\n"
      "picture = \"pictures/Sunset-Beach.png\"\n");
  // Show names are raised to upper case.
  EXPECT_EQ(m.Name, "DEMO");
  ASSERT_EQ(m.Slides.size(), 1u);
  const kinetra::ManifestSlide& s = m.Slides[0];
  EXPECT_EQ(s.Picture, fs::path("/shows/pictures/Sunset-Beach.png"));
  // With no name given, the slide takes the picture's file name without its extension, in upper
  // case and cut to eight characters: Sunset-Beach gives SUNSET-B. The path above keeps its own
  // case.
  EXPECT_EQ(s.Name, "SUNSET-B");
  EXPECT_EQ(s.Description, "");
  // 5.0 has an exact six-byte form, so plain equality is right here; a time such as 0.1 needs a
  // tolerance.
  EXPECT_EQ(SixByteRealToDouble(s.DisplayTime), 5.0);
  EXPECT_EQ(s.EntryEffect, 1);  // fade in and out
  EXPECT_EQ(s.ExitEffect, 1);
  EXPECT_EQ(s.DirectChange, 0);
  EXPECT_EQ(s.Options, "");
  EXPECT_EQ(s.Fitting.Scale, kinetra::ScaleMode::Fit);
  EXPECT_EQ(s.Fitting.Background, (kinetra::Rgb{0, 0, 0}));
  EXPECT_TRUE(s.Fitting.BlackEntry0);
  EXPECT_TRUE(s.Fitting.Dither);
  EXPECT_FALSE(s.SharedPalette);
}

// Slide 1 gives only its picture and so shows the defaults coming through. Slide 2 overrides most
// of them, and slide 3 only scale, dither and shared-palette, which proves that a slide can turn a
// default of true off again as well as on.
TEST(AuthorManifest, SlideFieldsOverrideDefaults) {
  const Manifest m = Parse(
      "name = \"Show_1\"\n"
      "[defaults]\n"
      "time = 2\n"
      "entry = \"box-in\"\n"
      "exit = 11\n"
      "options = \"X\"\n"
      "scale = \"fit\"\n"
      "dither = false\n"
      "shared-palette = true\n"
      "background = \"Navy\"\n"
      "[[slide]]\n"
      "picture = \"a.gif\"\n"
      "[[slide]]\n"
      "picture = \"b.bmp\"\n"
      "name = \"TWO\"\n"
      "description = \"Twenty-five characters ok\"\n"
      "time = 3.0\n"
      "entry = \"interleave-23\"\n"
      "exit = -7\n"
      "direct = true\n"
      "options = \"XF\"\n"
      "scale = \"stretch\"\n"
      "black-entry-0 = false\n"
      "background = \"#FFa500\"\n"
      "[[slide]]\n"
      "picture = \"c.jpg\"\n"
      "scale = \"none\"\n"
      "dither = true\n"
      "shared-palette = false\n");
  EXPECT_EQ(m.Name, "SHOW_1");
  ASSERT_EQ(m.Slides.size(), 3u);
  EXPECT_FALSE(m.Slides[0].Fitting.Dither);
  EXPECT_TRUE(m.Slides[0].SharedPalette);
  // The first byte is the exponent, offset by 81 hex: 82 means 2 to the power 1. The other bytes
  // hold the fraction with its leading 1 left out, so 2.0 has all of them zero.
  EXPECT_EQ(Hex(m.Slides[0].DisplayTime), "82 00 00 00 00 00");
  EXPECT_EQ(m.Slides[0].EntryEffect, 6);
  EXPECT_EQ(m.Slides[0].ExitEffect, 11);
  EXPECT_EQ(m.Slides[0].Options, "X");
  EXPECT_EQ(m.Slides[0].Fitting.Scale, kinetra::ScaleMode::Fit);
  // The colour name was written "Navy": case does not matter.
  EXPECT_EQ(m.Slides[0].Fitting.Background, (kinetra::Rgb{0, 0, 128}));
  const kinetra::ManifestSlide& two = m.Slides[1];
  EXPECT_EQ(two.Name, "TWO");
  // Exactly 25 characters, the longest description taken; ProblemsNameTheManifestLine has one of
  // 26 refused.
  EXPECT_EQ(two.Description, "Twenty-five characters ok");
  // 3.0 is 1.5 times 2: the exponent byte is the same as for 2.0, and the 40 in the last byte is
  // the half. The top bit of that byte is the sign, here clear.
  EXPECT_EQ(Hex(two.DisplayTime), "82 00 00 00 00 40");
  EXPECT_EQ(two.EntryEffect, 11);
  // An effect may be given as a number as well as by name, and a negative one is kept as it is.
  EXPECT_EQ(two.ExitEffect, -7);
  // The field is a number, not a flag: true is stored as 1, and the key also takes 0 to 255.
  EXPECT_EQ(two.DirectChange, 1);
  EXPECT_EQ(two.Options, "XF");
  EXPECT_EQ(two.Fitting.Scale, kinetra::ScaleMode::Stretch);
  EXPECT_FALSE(two.Fitting.BlackEntry0);
  // Hex digits may mix cases: FF is 255, a5 is 165 and 00 is 0.
  EXPECT_EQ(two.Fitting.Background, (kinetra::Rgb{255, 165, 0}));
  EXPECT_EQ(m.Slides[2].Fitting.Scale, kinetra::ScaleMode::None);
  EXPECT_TRUE(m.Slides[2].Fitting.Dither);
  EXPECT_FALSE(m.Slides[2].SharedPalette);
}

TEST(AuthorManifest, EveryEffectNameHasItsNumber) {
  // The position in this list is the effect's number, so the order matters: "box-in" is at 6 and
  // "interleave-23" at 11. The loop below has the length written out, so a name added here needs
  // its bound raised too.
  const char* names[] = {"cut",
                         "fade",
                         "wipe-right-to-left",
                         "wipe-left-to-right",
                         "sweep-up",
                         "sweep-down",
                         "box-in",
                         "random-columns",
                         "random-rows",
                         "random-rows-and-columns",
                         "interleave-13",
                         "interleave-23"};
  for (int i = 0; i < 12; ++i) {
    const Manifest m =
        Parse(std::string("name = \"S\"\n[[slide]]\npicture = \"p.png\"\nentry = \"") + names[i] +
              "\"\n");
    EXPECT_EQ(m.Slides[0].EntryEffect, i) << names[i];
  }
}

TEST(AuthorManifest, TimesRoundToTheNearestSixByteReal) {
  const struct {
    const char* time;
    double value;
  } cases[] = {
      {"0.25", 0.25},
      {"0", 0.0},
      {"-1", -1.0},
      // 0.1 has no exact six-byte form: the nearest is within half a unit
      // of its 40th bit.
      {"0.1", 0.1},
      {"1e-40", 0.0},      // below the smallest six-byte real
      {"1.7e38", 1.7e38},  // below the largest, 1.7014118e38
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    const Manifest m =
        Parse(std::string("name = \"S\"\n[[slide]]\npicture = \"p.png\"\ntime = ") + c.time + "\n");
    const double got = SixByteRealToDouble(m.Slides[0].DisplayTime);
    // A six-byte real carries 40 significant bits, so rounding to the nearest is off by at most
    // the value times 2 to the power -40. For an expected 0 the tolerance is 0 as well: 1e-40 must
    // become exactly zero, not some tiny number.
    EXPECT_NEAR(got, c.value, std::abs(c.value) * std::ldexp(1.0, -40));
  }
}

// The player counts a slide's time by the BIOS tick count, which starts
// again at midnight: a time of more than a day is never reached.
TEST(AuthorManifest, TimeBeyondTheTickCountsDayIsAWarning) {
  // The limit lies between 86430 and 86431 seconds. 1e30 is far beyond it but still fits a
  // six-byte real, so it brings a warning and not an error.
  const struct {
    const char* time;
    const char* warned;  // the time as the warning gives it; nullptr: none
  } cases[] = {{"86430", nullptr}, {"86431", "86431"}, {"1e30", "1e+30"}, {"5", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    std::vector<std::string> warnings;
    Parse(std::string("name = \"S\"\n[[slide]]\npicture = \"p.png\"\ntime = ") + c.time + "\n",
          &warnings);
    // Fatal on a mismatch, because the first warning is indexed just below.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_NE(warnings[0].find("show.toml:4: slide 1: time " + std::string(c.warned) +
                                 " is never reached"),
                std::string::npos)
          << warnings[0];
    }
  }
}

TEST(AuthorManifest, ProblemsNameTheManifestLine) {
  const std::string head = "name = \"S\"\n[[slide]]\npicture = \"p.png\"\n";  // lines 1-3
  const struct {
    // A string that owns its text, since most cases are joined from head and a tail; a pointer
    // into such a temporary would dangle.
    std::string text;
    const char* message;
  } cases[] = {
      {head + "entry = \"wipe-up\"\n", "show.toml:4: slide 1: entry effect \"wipe-up\" is unknown"},
      {head + "exit = 40000\n", "show.toml:4: slide 1: exit effect 40000 is outside"},
      {head + "name = \"NINECHARS\"\n", "show.toml:4: slide 1: name \"NINECHARS\" is too long"},
      {head + "description = \"" + std::string(26, 'd') + "\"\n",
       "show.toml:4: slide 1: description"},
      {head + "options = \"ABCDEF\"\n", "show.toml:4: slide 1: options \"ABCDEF\" is too long"},
      {head + "name = \"CAF\xC3\x89\"\n", "printable ASCII"},
      {head + "tiem = 3\n", "show.toml:4: slide 1: unknown key \"tiem\"; did you mean \"time\"?"},
      {head + "descripton = \"x\"\n", "unknown key \"descripton\"; did you mean \"description\"?"},
      {"nmae = \"S\"\n", "show.toml:1: unknown key \"nmae\"; did you mean \"name\"?"},
      {"name = \"S\"\n[defaults]\nentyr = \"cut\"\n",
       "show.toml:3: defaults: unknown key \"entyr\"; did you mean \"entry\"?"},
      {head + "time = 1e40\n",
       "show.toml:4: slide 1: time 1e+40 does not fit a six-byte real (whose largest value is "
       "1.7014118e38)"},
      {head + "time = 1.70142e38\n", "time 1.70142e+38 does not fit a six-byte real"},
      {head + "time = \"long\"\n", "time must be a number"},
      {head + "scale = \"zoom\"\n", "scale must be \"fit\", \"crop\", \"stretch\" or \"none\""},
      {head + "background = \"whte\"\n",
       "show.toml:4: slide 1: background \"whte\" is not a colour; did you mean \"white\"?"},
      {head + "background = \"#12345\"\n",
       "background \"#12345\" is not a colour: write \"#rrggbb\" (hex) or one of black, white,"},
      {head + "background = 0\n", "background must be a colour"},
      {head + "ditehr = false\n", "unknown key \"ditehr\"; did you mean \"dither\"?"},
      {"name = \"S\"\n[defaults]\nshared-palete = true\n",
       "show.toml:3: defaults: unknown key \"shared-palete\"; did you mean \"shared-palette\"?"},
      {head + "dither = 1\n", "show.toml:4: slide 1: dither must be true or false"},
      {head + "shared-palette = \"yes\"\n", "shared-palette must be true or false"},
      {head + "direct = \"yes\"\n", "direct must be true, false or a number 0..255"},
      {head + "direct = 256\n",
       "show.toml:4: slide 1: direct must be true, false or a number 0..255"},
      {"name = \"S\"\n[[slide]]\nname = \"X\"\n", "show.toml:2: slide 1: names no picture"},
      {"name = \"S\"\n", "the show has no slides"},
      {"name = \"S\"\n[defaults]\npicture = \"p.png\"\n", "show.toml:3: defaults: unknown key"},
      {"name = \"S\"\n[[slide]]\npicture = \"p.png\"\nentry = \"cut\"\nentry = \"fade\"\n",
       "show.toml:5"},  // a TOML syntax error keeps its line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = ErrorOf(c.text);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // A key near none of the keys gets no guess.
  EXPECT_EQ(ErrorOf(head + "colour = 3\n"), "/shows/show.toml:4: slide 1: unknown key \"colour\"");
}

TEST(AuthorManifest, AllProblemsAreReportedTogether) {
  const std::string error = ErrorOf(
      "name = \"S\"\n[[slide]]\npicture = \"p.png\"\nentry = \"bad\"\n[[slide]]\npicture = "
      "\"q.png\"\nexit = \"worse\"\n");
  EXPECT_NE(error.find("show.toml:4:"), std::string::npos) << error;
  EXPECT_NE(error.find("show.toml:7:"), std::string::npos) << error;
  // Each problem keeps its file and line apart from its text.
  try {
    Parse("name = \"S\"\n[[slide]]\npicture = \"p.png\"\nentry = \"bad\"\nexit = \"worse\"\n");
    ADD_FAILURE() << "no error";
  } catch (const KinetraError& e) {
    // Stops the test before the two problems are indexed if the count is wrong.
    ASSERT_EQ(e.Problems().size(), 2u);
    EXPECT_EQ(e.Problems()[0].File, "/shows/show.toml");
    EXPECT_EQ(e.Problems()[0].Line, 4);
    EXPECT_EQ(e.Problems()[1].Line, 5);
    // Finding the text at position 0 means that it starts there: the file and line are not
    // repeated in front of it.
    EXPECT_EQ(e.Problems()[1].Text.rfind("slide 1: exit effect \"worse\" is unknown", 0), 0u)
        << e.Problems()[1].Text;
  }
}

TEST(AuthorManifest, MoreThanSeventySlidesAreRefusedAtTheFirstOneTooMany) {
  std::string text = "name = \"S\"\n";
  for (int i = 0; i < 70; ++i) text += "[[slide]]\npicture = \"p.png\"\n";
  EXPECT_NO_THROW(Parse(text));
  text += "[[slide]]\npicture = \"p.png\"\n";  // slide 71 at line 142
  const std::string error = ErrorOf(text);
  EXPECT_NE(error.find("show.toml:142: the show has 71 slides; the player holds at most 70"),
            std::string::npos)
      << error;
}

// Names are raised to upper case before they are judged, so "zzztop" and "con" are refused like
// ZZZ and CON. Eight characters pass and nine do not. ZZ is short of the refused beginning ZZZ,
// and COM10 is no DOS device name, so both are taken.
TEST(AuthorManifest, ShowNames) {
  const struct {
    const char* name;
    const char* result;  // nullptr: refused
  } cases[] = {
      {"demo", "DEMO"},       {"A1_$~!", "A1_$~!"}, {"8CHARSOK", "8CHARSOK"}, {"", nullptr},
      {"NINECHARS", nullptr}, {"zzztop", nullptr},  {"ZZZ", nullptr},         {"ZZ", "ZZ"},
      {"a.b", nullptr},       {"../x", nullptr},    {"my show", nullptr},     {"con", nullptr},
      {"LPT1", nullptr},      {"a*", nullptr},      {"COM10", "COM10"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto got = kinetra::CheckShowName(c.name, why);
    if (c.result) {
      // A name refused by mistake puts its reason into the compared text, so the failure shows
      // why.
      EXPECT_EQ(got.value_or("(refused: " + why + ")"), c.result);
    } else {
      EXPECT_FALSE(got.has_value()) << c.name;
      EXPECT_FALSE(why.empty());
    }
  }
  // The same check seen through a manifest: the refusal gains the line of the name key and still
  // tells of the ZZZ beginning.
  const std::string error = ErrorOf("name = \"zzzabc\"\n[[slide]]\npicture = \"p.png\"\n");
  EXPECT_NE(error.find("show.toml:1: "), std::string::npos) << error;
  EXPECT_NE(error.find("ZZZ"), std::string::npos) << error;
}

// Gives each test a folder of its own, writes pictures into it and reads a real manifest from it,
// so that LoadShow finds the files by the manifest's relative paths.
class AuthorShowFolder : public ::testing::Test {
 protected:
  // Stripes of entries 1 and 2, entry 1 of the red given.
  void WritePng(const std::string& name, uint8_t red) {
    kinetra::Palette6 palette{};
    // Three components an entry: index 3 is the red of entry 1, and index 7 the green of entry 2.
    // Two files written with the same red have equal palettes; with another red they differ in
    // that one component.
    palette[3] = red;
    palette[7] = 40;
    kinetra::Bytes pixels(64000);
    // Rows alternate between entries 1 and 2. Entry 0 stays black and unused, and two colours keep
    // the one-colour warning away.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(1 + i / 320 % 2);
    const kinetra::Bytes png = kinetra::EncodeIndexedPng(pixels, palette);
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  // A true-colour picture of thousands of colours, different for each seed.
  void WriteColourPng(const std::string& name, int seed) {
    kinetra::Bytes rgb(64000 * 3);
    // The seed enters all three components. Red and green swing 120 around 128, from 8 to 248, so
    // the casts never wrap; blue is kept below 251 by the remainder.
    for (size_t i = 0; i < 64000; ++i) {
      const double x = static_cast<double>(i % 320), y = static_cast<double>(i / 320);
      rgb[i * 3] = static_cast<uint8_t>(128 + 120 * std::sin(x * 0.02 * (seed + 1) + y * 0.01));
      rgb[i * 3 + 1] = static_cast<uint8_t>(128 + 120 * std::cos(y * 0.03 + seed));
      rgb[i * 3 + 2] = static_cast<uint8_t>((i * (seed + 3)) % 251);
    }
    const kinetra::Bytes png = kinetra::EncodePng(rgb.data(), 320, 200, nullptr);
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  Manifest Write(const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before ReadManifest opens the file. A second call replaces the manifest.
    std::ofstream(dir_ / "show.toml") << text;
    std::vector<std::string> warnings;
    // Warnings from reading are dropped here; tests that count warnings see those of LoadShow
    // alone.
    return kinetra::ReadManifest(dir_ / "show.toml", warnings);
  }

  // Must stay declared above dir_: members are initialised in the order of declaration, and dir_
  // takes its path from this one.
  talonix_test::TempFolder temp_{"author-manifest"};
  const fs::path dir_ = temp_.Path();
};

TEST_F(AuthorShowFolder, MissingPictureNamesTheLineAndTheFile) {
  WritePng("a.png", 10);
  const Manifest m =
      Write("name = \"S\"\n[[slide]]\npicture = \"a.png\"\n[[slide]]\npicture = \"gone.png\"\n");
  std::vector<std::string> warnings;
  try {
    kinetra::LoadShow(m, warnings);
    FAIL() << "no error";
  } catch (const KinetraError& e) {
    const std::string error = e.what();
    EXPECT_NE(error.find("show.toml:4: "), std::string::npos) << error;
    EXPECT_NE(error.find("gone.png"), std::string::npos) << error;
  }
}

// The manifest's own problems and its pictures' are told together, in the
// order of their lines.
TEST_F(AuthorShowFolder, EveryProblemIsToldInOnePass) {
  WritePng("a.png", 10);
  std::ofstream(dir_ / "show.toml") << "name = \"S\"\n"
                                       "[[slide]]\npicture = \"gone.png\"\n"  // line 2
                                       "[[slide]]\npicture = \"a.png\"\ntiem = 3\n"
                                       "[[slide]]\nname = \"NOPIC\"\n"  // line 7
                                       "[[slide]]\npicture = \"also-gone.png\"\n";
  std::vector<std::string> warnings;
  const Manifest m =
      kinetra::ReadManifest(dir_ / "show.toml", warnings, kinetra::ManifestErrors::Keep);
  ASSERT_EQ(m.Errors.size(), 2u);
  try {
    kinetra::LoadShow(m, warnings);
    FAIL() << "no error";
  } catch (const KinetraError& e) {
    std::vector<int> lines;
    for (const kinetra::Problem& p : e.Problems()) lines.push_back(p.Line);
    // Comparing the whole list checks the order and also that no problem is told twice: the slide
    // without a picture brings one entry, not a second for a file that could not be opened.
    EXPECT_EQ(lines, (std::vector<int>{2, 6, 7, 9})) << e.what();
    EXPECT_NE(std::string(e.what()).find("gone.png"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("also-gone.png"), std::string::npos) << e.what();
  }
  // Read to be thrown, the same manifest tells its own problems alone.
  EXPECT_THROW(kinetra::ReadManifest(dir_ / "show.toml", warnings), KinetraError);
}

// A slide that comes out as one colour is named in a warning; for a
// picture with transparent pixels it says to set the background.
TEST_F(AuthorShowFolder, SlideOfOneColourIsAWarning) {
  kinetra::Bytes rgba(64000 * 4, 0);  // black strokes on a transparent ground
  // Stripes ten columns wide: columns 0 to 9 are opaque, 10 to 29 transparent, and so on. Every
  // pixel is black whatever its alpha, so on a black background nothing can be seen, and on white
  // the stripes appear.
  for (size_t i = 0; i < 64000; ++i) rgba[i * 4 + 3] = i % 320 / 10 % 3 == 0 ? 255 : 0;
  const std::vector<uint8_t> logo =
      talonix_test::Png(320, 200, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, rgba);
  ASSERT_FALSE(logo.empty());
  std::ofstream(dir_ / "logo.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(logo.data()), static_cast<std::streamsize>(logo.size()));
  const auto warningsOf = [&](const std::string& text) {
    std::vector<std::string> warnings;
    kinetra::LoadShow(Write(text), warnings);
    return warnings;
  };
  const std::vector<std::string> black =
      warningsOf("name = \"S\"\n[[slide]]\npicture = \"logo.png\"\n");
  ASSERT_EQ(black.size(), 1u);
  EXPECT_NE(black[0].find("show.toml:2: slide 1: " + (dir_ / "logo.png").string() +
                          ": the slide comes out as one colour, black (#000000)"),
            std::string::npos)
      << black[0];
  EXPECT_NE(black[0].find("background"), std::string::npos) << black[0];
  EXPECT_TRUE(warningsOf("name = \"S\"\n[defaults]\nbackground = \"white\"\n[[slide]]\npicture = "
                         "\"logo.png\"\n")
                  .empty());
}

TEST_F(AuthorShowFolder, DirectChangeToAnotherPaletteIsAWarning) {
  WritePng("a.png", 10);
  WritePng("b.png", 10);
  WritePng("c.png", 30);
  const Manifest m = Write(
      "name = \"S\"\n"
      "[[slide]]\npicture = \"a.png\"\ndirect = true\n"    // to b: same palette
      "[[slide]]\npicture = \"b.png\"\ndirect = true\n"    // line 5, to c: differs
      "[[slide]]\npicture = \"c.png\"\ndirect = true\n");  // line 8, to a: differs
  std::vector<std::string> warnings;
  const std::vector<kinetra::SlideSpec> slides = kinetra::LoadShow(m, warnings);
  ASSERT_EQ(slides.size(), 3u);
  // The last slide changes to the first, so three direct slides make three changes. The one from a
  // to b is between equal palettes and stays silent, which leaves two warnings.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("show.toml:5: slide 2 changes directly to slide 3"), std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[1].find("show.toml:8: slide 3 changes directly to slide 1"), std::string::npos)
      << warnings[1];
}

TEST_F(AuthorShowFolder, SharedPaletteCoversTheWholeRunOfDirectChanges) {
  for (int i = 0; i < 4; ++i)
    WriteColourPng(std::string(1, static_cast<char>('a' + i)) + ".png", i);
  // Slide 4 changes directly to slide 1 and slide 1 to slide 2: one run of
  // three slides across the end of the show; slide 3 stands alone.
  const std::string slides =
      "[[slide]]\npicture = \"a.png\"\ndirect = true\n"
      "[[slide]]\npicture = \"b.png\"\n"
      "[[slide]]\npicture = \"c.png\"\n"
      "[[slide]]\npicture = \"d.png\"\ndirect = true\n";
  std::vector<std::string> warnings;
  // The key is added after the last slide's lines, so only slide 4 asks for a shared palette. That
  // must be enough for the whole run 4, 1, 2.
  const auto shared =
      kinetra::LoadShow(Write("name = \"S\"\n" + slides + "shared-palette = true\n"), warnings);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(shared[0].Palette, shared[1].Palette);
  EXPECT_EQ(shared[3].Palette, shared[0].Palette);
  EXPECT_NE(shared[2].Palette, shared[0].Palette);

  // Without it each slide has its own palette, and the direct changes say so.
  const auto own = kinetra::LoadShow(Write("name = \"S\"\n" + slides), warnings);
  EXPECT_NE(own[0].Palette, own[1].Palette);
  // Slide 3 is outside the run, so its palette must be the same whether the others share one or
  // not.
  EXPECT_EQ(own[2].Palette, shared[2].Palette);
  // The vector was empty after the first load, so both come from the second: slide 4 to 1 and
  // slide 1 to 2.
  EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(AuthorShowFolder, ReadingSideBySideGivesTheSameShowAndErrors) {
  std::string text = "name = \"S\"\n";
  for (int i = 0; i < 9; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    WriteColourPng(name, i);
    text += "[[slide]]\npicture = \"" + name + "\"\n";
    // These are slides 5 and 6, counted from 1. Slide 6 changes directly to slide 7, so the run
    // has three slides although only two carry the keys.
    if (i == 4 || i == 5) text += "direct = true\nshared-palette = true\n";
  }
  const Manifest m = Write(text);
  // Loads the show with the given number of threads and returns the finished file's bytes, so that
  // any difference in pixels, palettes or order shows up in one comparison.
  const auto build = [&](unsigned threads) {
    std::vector<std::string> warnings;
    kinetra::LoadOptions options;
    options.Threads = threads;
    size_t calls = 0, last = 0;
    // The count must rise with each call and end at 9. The run counts as one step, so six single
    // slides and one run make seven calls. The counters are plain variables, so the calls must not
    // overlap.
    options.Progress = [&](size_t done, size_t total) {
      ++calls;
      EXPECT_GT(done, last);
      EXPECT_EQ(total, 9u);
      last = done;
    };
    const kinetra::Bytes root = kinetra::BuildRootFile(kinetra::LoadShow(m, warnings, options));
    EXPECT_EQ(last, 9u);
    EXPECT_EQ(calls, 7u);  // one call for the run of slides 5 to 7
    return root;
  };
  EXPECT_EQ(build(1), build(4));
  // A budget smaller than any picture decodes them one at a time.
  const auto alone = [&] {
    std::vector<std::string> warnings;
    kinetra::LoadOptions options;
    options.Threads = 4;
    // One byte is less than any picture needs. Loading must still go on, not wait for room that
    // never comes, and must give the same bytes.
    options.MemoryBudget = 1;
    return kinetra::BuildRootFile(kinetra::LoadShow(m, warnings, options));
  };
  EXPECT_EQ(alone(), build(1));

  // Errors come in slide order, whichever thread meets them first.
  const Manifest broken =
      Write(text + "[[slide]]\npicture = \"gone.png\"\n" + "[[slide]]\npicture = \"show.toml\"\n");
  // The two added slides fail in different ways: gone.png does not exist, while show.toml exists
  // but holds text. With eight threads either may fail first, yet the message must match the one
  // from a single thread.
  const auto errorOf = [&](unsigned threads) {
    std::vector<std::string> warnings;
    kinetra::LoadOptions options;
    options.Threads = threads;
    try {
      kinetra::LoadShow(broken, warnings, options);
    } catch (const KinetraError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  const std::string error = errorOf(1);
  EXPECT_EQ(errorOf(8), error);
  // gone.png belongs to slide 10 and the text file to slide 11, so the first must be told before
  // the second.
  EXPECT_LT(error.find("gone.png"), error.find("not a PNG, GIF, JPEG or BMP file")) << error;
}

}  // namespace

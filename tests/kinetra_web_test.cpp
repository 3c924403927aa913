// `kinetra web`: the page that holds the player for the browser and the show,
// and where kinetra finds the player. The page itself is played in headless
// Chromium by tests/web/web-test.py.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kinetra/cli.h"
#include "kinetra/commands/web.h"
#include "kinetra/report.h"
#include "kinetra/sample/sample_show.h"
#include "kinetra/web_player_files.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the command inside the test process through KinetraMain, with the program name put in front
// because the arguments are laid out as in argv. Text for standard output is dropped; error text
// reaches the caller only through a non-null `err`. `args` holds bare pointers, so the strings
// behind them must live until the call returns.
int Kinetra(std::vector<const char*> args, std::string* err = nullptr) {
  args.insert(args.begin(), "kinetra");
  std::ostringstream out, errors;
  const int code = kinetra::KinetraMain(static_cast<int>(args.size()), args.data(), out, errors);
  if (err != nullptr) *err = errors.str();
  return code;
}

TEST(KinetraWeb, Base64) {
  // Lengths 0 to 6 go through each padding case twice or more. The last two rows need an explicit
  // length or hold bytes above 0x7f: fb ef be splits into four groups of 111110, which is 62,
  // hence "++++".
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {std::string("\xfb\xef\xbe", 3), "++++"},
  };
  for (const auto& c : cases) EXPECT_EQ(kinetra::Base64(c.bytes), c.text) << c.text;
}

TEST(KinetraWeb, PageHoldsEverythingInline) {
  kinetra::WebPlayerFiles files;
  files.Page = "<title>TALONIX</title><body><!--TALONIX_SCRIPTS--></body>";
  files.PlayerJs = "var end = '</script>';";
  files.RuntimeJs = "runtime();";
  // The length is given because the literal starts with a NUL, at which a plain C string would
  // end. Four bytes make one full group of three and one byte over, so the Base64 text checked
  // below ends in "==".
  files.Wasm = std::string_view("\0asm", 4);
  const std::string page = kinetra::MakeWebPage(files, "MZ", "<My Show>.EXE");
  EXPECT_NE(page.find("<title>&#60;My Show&#62;</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("name:\"\\u003cMy Show\\u003e.EXE\""), std::string::npos) << page;
  EXPECT_NE(page.find("wasm:\"AGFzbQ==\""), std::string::npos) << page;
  EXPECT_NE(page.find("show:\"TVo=\""), std::string::npos) << page;
  // A script's own "</script" cannot end its element.
  EXPECT_NE(page.find("var end = '<\\/script>';</script>"), std::string::npos) << page;
  // The player's script has to come before the runtime's in the page.
  EXPECT_LT(page.find("var end"), page.find("runtime();"));
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("TALONIX_SCRIPTS"), std::string::npos);
}

// A refused input must leave no output file behind, and the error must name the input.
TEST(KinetraWeb, RefusesWhatIsNoShow) {
  talonix_test::TempFolder temp{"kinetra-web"};
  const fs::path notes = temp.Path() / "notes.txt";
  std::ofstream(notes) << "no show here\n";
  const fs::path out = temp.Path() / "out.html";
  std::string err;
  EXPECT_EQ(Kinetra({"web", notes.c_str(), out.c_str()}, &err), 125);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(err, "kinetra: error: " + notes.string() + ": not a TALONIX show (a text file?)\n");
}

// Binary mode keeps the bytes as they are for comparison with the page. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the four files of a stand-in player into `folder`, leaving out `missing`.
void WritePlayer(const fs::path& folder, const std::string& wasm, const std::string& missing = "") {
  fs::create_directories(folder);
  const std::pair<const char*, std::string> files[] = {
      {"page.html", "<title>TALONIX</title><!--TALONIX_SCRIPTS-->"},
      {"player.js", "player();"},
      {"talonix.js", "runtime();"},
      {"talonix.wasm", wasm},
  };
  for (const auto& [name, text] : files) {
    // `missing` is skipped, not deleted, so a copy from an earlier call stays. Files already there
    // are overwritten, which lets a second call complete a folder.
    if (name != missing) std::ofstream(folder / name, std::ios::binary) << text;
  }
}

// Both folders get the same page and scripts; only the wasm text differs, so it tells which folder
// was chosen.
TEST(KinetraWeb, PlayerFromTheFirstFolderThatHoldsIt) {
  talonix_test::TempFolder temp{"kinetra-web"};
  const fs::path first = temp.Path() / "first", second = temp.Path() / "second";
  WritePlayer(first, "one", "talonix.wasm");  // a player without its wasm is no player
  WritePlayer(second, "two");
  EXPECT_EQ(kinetra::LoadWebPlayer({first, second}).Wasm, "two");
  // Now both folders are complete, and only their order in the list decides.
  WritePlayer(first, "one");
  const kinetra::WebPlayerFiles files = kinetra::LoadWebPlayer({first, second});
  EXPECT_EQ(files.Wasm, "one");
  EXPECT_EQ(files.Page, "<title>TALONIX</title><!--TALONIX_SCRIPTS-->");
  EXPECT_EQ(files.PlayerJs, "player();");
  EXPECT_EQ(files.RuntimeJs, "runtime();");
}

TEST(KinetraWeb, MissingPlayerSaysWhereItLookedAndHowToGetIt) {
  talonix_test::TempFolder temp{"kinetra-web"};
  const fs::path first = temp.Path() / "first", second = temp.Path() / "second";
  // `first` is never created and `second` lacks its page, so the search meets an absent folder and
  // an incomplete one.
  WritePlayer(second, "two", "page.html");
  try {
    kinetra::LoadWebPlayer({first, second});
    FAIL() << "a missing player was found";
  } catch (const kinetra::KinetraError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("player for the browser is missing"), std::string::npos) << text;
    EXPECT_NE(text.find(first.string() + " and " + second.string()), std::string::npos) << text;
    EXPECT_NE(text.find("apt install emscripten"), std::string::npos) << text;
    EXPECT_NE(text.find("--target talonix_web_player"), std::string::npos) << text;
    // The message has to stay on one line.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

// The kinetra program itself, copied into `bin/` of a scratch prefix: it
// looks for the player where an installation puts it, beside itself.
class KinetraWebProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.Path() / "bin");
    // A copy is needed because the program searches relative to its own place. copy_file makes no
    // parent folders, so `bin` has to exist first.
    fs::copy_file(KINETRA_PATH, kinetra_);
    kinetra::WriteSampleShow((temp_.Path() / "show").string());
  }

  // Goes through the shell to catch the error text in a file. Returns the exit code, or -1 when
  // the status is not that of a normal exit.
  int Web(std::string* err) {
    const std::string command = kinetra_.string() + " web " + show_.string() + " " +
                                page_.string() + " >/dev/null 2>" +
                                (temp_.Path() / "err.txt").string();
    const int status = std::system(command.c_str());
    *err = ReadFile(temp_.Path() / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Must stay first: members are initialised in order of declaration, and the paths below are
  // built from this folder.
  talonix_test::TempFolder temp_{"kinetra-web"};
  const fs::path kinetra_ = temp_.Path() / "bin" / "kinetra";
  const fs::path show_ = temp_.Path() / "show" / "TALONIX.EXE";
  const fs::path page_ = temp_.Path() / "show.html";
};

TEST_F(KinetraWebProgram, WithoutThePlayerEndsWith125) {
  std::string err;
  EXPECT_EQ(Web(&err), 125);
  EXPECT_FALSE(fs::exists(page_));
  EXPECT_EQ(err.rfind("kinetra: error: the player for the browser is missing", 0), 0u) << err;
  // From bin/kinetra the search leads to share/talonix/web under the same prefix, which this test
  // leaves uncreated.
  EXPECT_NE(err.find((temp_.Path() / "share" / "talonix" / "web").string()), std::string::npos)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(KinetraWebProgram, FindsTheInstalledPlayerBesideItself) {
  WritePlayer(temp_.Path() / "share" / "talonix" / "web", std::string("\0asm", 4));
  std::string err;
  ASSERT_EQ(Web(&err), 0) << err;
  const std::string page = ReadFile(page_);
  EXPECT_NE(page.find("wasm:\"AGFzbQ==\""), std::string::npos) << page;
  // The whole show must appear as one unbroken Base64 string between the quotes.
  EXPECT_NE(page.find("show:\"" + kinetra::Base64(ReadFile(show_)) + "\""), std::string::npos);
}

TEST(KinetraWeb, WritesThePageOfAShowWithTheBuiltPlayer) {
  // The wasm file stands for the whole player here: without it the test is skipped, not failed.
  if (!fs::exists(fs::path(TALONIX_WEB_PLAYER_DIR) / "talonix.wasm")) {
    GTEST_SKIP() << "this build has no player for the browser";
  }
  talonix_test::TempFolder temp{"kinetra-web"};
  kinetra::WriteSampleShow(temp.Path().string());
  const fs::path out = temp.Path() / "show.html";
  const fs::path show = temp.Path() / "TALONIX.EXE";
  const std::string command =
      std::string(KINETRA_PATH) + " web " + show.string() + " " + out.string() + " >/dev/null";
  // Standard error is not redirected, so a failure's message shows up in the test's own output.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string page = ReadFile(out);
  EXPECT_NE(page.find("<title>TALONIX</title>"), std::string::npos);
  EXPECT_NE(page.find("image-rendering: pixelated"), std::string::npos);
  EXPECT_NE(page.find("show:\"" + kinetra::Base64(ReadFile(show)) + "\""), std::string::npos);
}

}  // namespace

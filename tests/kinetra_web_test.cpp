// `kinetra web`: the page that holds the player for the browser and the show.
// The page itself is played in headless Chromium by tests/web/web-test.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kinetra/cli.h"
#include "kinetra/commands/web.h"
#include "kinetra/sample/sample_show.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

int Kinetra(std::vector<const char*> args, std::string* err = nullptr) {
  args.insert(args.begin(), "kinetra");
  std::ostringstream out, errors;
  const int code = kinetra::KinetraMain(static_cast<int>(args.size()), args.data(), out, errors);
  if (err != nullptr) *err = errors.str();
  return code;
}

TEST(KinetraWeb, Base64) {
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
  files.Wasm = std::string_view("\0asm", 4);
  const std::string page = kinetra::MakeWebPage(files, "MZ", "<My Show>.EXE");
  EXPECT_NE(page.find("<title>&#60;My Show&#62;</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("name:\"\\u003cMy Show\\u003e.EXE\""), std::string::npos) << page;
  EXPECT_NE(page.find("wasm:\"AGFzbQ==\""), std::string::npos) << page;
  EXPECT_NE(page.find("show:\"TVo=\""), std::string::npos) << page;
  // A script's own "</script" cannot end its element.
  EXPECT_NE(page.find("var end = '<\\/script>';</script>"), std::string::npos) << page;
  EXPECT_LT(page.find("var end"), page.find("runtime();"));
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("TALONIX_SCRIPTS"), std::string::npos);
}

TEST(KinetraWeb, RefusesWhatIsNoShow) {
  talonix_test::TempFolder temp{"kinetra-web"};
  const fs::path notes = temp.Path() / "notes.txt";
  std::ofstream(notes) << "no show here\n";
  const fs::path out = temp.Path() / "out.html";
  std::string err;
  EXPECT_EQ(Kinetra({"web", notes.c_str(), out.c_str()}, &err), 125);
  EXPECT_FALSE(fs::exists(out));
  const std::string expected = kinetra::BuiltInWebPlayer().Present()
                                   ? "is not a playable root file"
                                   : "without the player for the browser";
  EXPECT_NE(err.find(expected), std::string::npos) << err;
}

TEST(KinetraWeb, WritesThePageOfAShow) {
  if (!kinetra::BuiltInWebPlayer().Present()) GTEST_SKIP() << "built without Emscripten";
  talonix_test::TempFolder temp{"kinetra-web"};
  kinetra::WriteSampleShow(temp.Path().string());
  const fs::path out = temp.Path() / "show.html";
  const fs::path show = temp.Path() / "TALONIX.EXE";
  ASSERT_EQ(Kinetra({"web", show.c_str(), out.c_str()}), 0);
  std::ifstream in(out, std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("<title>TALONIX</title>"), std::string::npos);
  EXPECT_NE(page.find("image-rendering: pixelated"), std::string::npos);
  std::ifstream showIn(show, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(showIn)),
                          std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("show:\"" + kinetra::Base64(bytes) + "\""), std::string::npos);
}

}  // namespace

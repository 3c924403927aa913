// kinetra meeting faults that are not the user's: a signal in the middle of
// an export or a build ends the process as the signal does, and too little
// memory ends it with a message and exit code 125; either way nothing but
// the user's files is left (no temporary, no folder made for the output).
// Each case starts the real kinetra in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kinetra/cli.h"
#include "library/library.h"
#include "tests/png_fixture.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

int Kinetra(std::vector<const char*> args) {
  args.insert(args.begin(), "kinetra");
  std::ostringstream out, err;
  return kinetra::KinetraMain(static_cast<int>(args.size()), args.data(), out, err);
}

// Every file and folder below `folder`, by its path there.
std::set<std::string> Contents(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// Whether process `pid` has a file open in `folder` (one with a name there,
// or one without a name yet: "/folder/#123 (deleted)").
bool WritesIn(pid_t pid, const fs::path& folder) {
  std::error_code error;
  const std::string prefix = folder.string() + "/";
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (!error && target.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool HasHiddenTemporary(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().find(".kinetra-") != std::string::npos) return true;
  }
  return false;
}

// Whether files without a name can be made in `folder` (O_TMPFILE).
bool UnnamedFilesIn(const fs::path& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  (void)folder;
  return false;
#endif
}

// The real kinetra in a process of its own, with the signals' default
// actions whatever the test's were, its output in `log`, and at most
// `dataLimit` bytes of data when that is not 0.
class KinetraProcess {
 public:
  KinetraProcess(const std::vector<std::string>& args, const fs::path& log, rlim_t dataLimit = 0) {
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), KINETRA_PATH);
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {  // only what is safe between fork and exec
      for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
      const rlimit limit{dataLimit, dataLimit};
      if (dataLimit != 0 && ::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    started_ = pid_ > 0;
  }
  ~KinetraProcess() {
    if (started_ && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Started() const { return started_; }
  pid_t Pid() const { return pid_; }

  // Waits until `condition` holds while the process runs: false when the
  // process ended first, or after a time-out only a hung kinetra reaches.
  bool WaitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < limit) {
      if (condition()) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = status;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  // The wait status once the process has ended.
  int Wait() {
    if (!ended_) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      ended_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
  bool ended_ = false;
  int status_ = 0;
};

std::string Log(const fs::path& log) {
  std::ifstream in(log);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class KinetraFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Kinetra({"sample", (work_ / "sample").c_str()}), 0);
    fs::create_directories(out_);
    std::ofstream(out_ / "notes.txt") << "the user's own file\n";
  }

  // Runs kinetra with `args`, sends `signal` once `writing` holds, and
  // checks that the process ended by that signal and left only the user's
  // file in the output folder.
  void Interrupt(const std::vector<std::string>& args, int signal,
                 const std::function<bool(pid_t)>& writing) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signal) + ", kinetra " + args.front());
    const fs::path log = work_ / "kinetra.log";
    KinetraProcess kinetra(args, log);
    ASSERT_TRUE(kinetra.Started());
    ASSERT_TRUE(kinetra.WaitUntil([&] { return writing(kinetra.Pid()); }))
        << "kinetra ended or hung before it was seen writing: " << Log(log);
    ASSERT_EQ(::kill(kinetra.Pid(), signal), 0);
    const int status = kinetra.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status << ": " << Log(log);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(Contents(out_), std::set<std::string>{"notes.txt"});
  }

  talonix_test::TempFolder work_{"kinetra-signals"};
  const fs::path show_ = work_ / "sample" / "TALONIX.EXE";
  const fs::path out_ = work_ / "out";
};

// A video is written to a file without a name where the file system has
// them, so that even SIGKILL leaves nothing; elsewhere to a hidden one.
TEST_F(KinetraFaults, ExportInterruptedLeavesNoVideo) {
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
  if (UnnamedFilesIn(out_)) signals.push_back(SIGKILL);
  for (int signal : signals) {
    Interrupt({"export", show_.string(), (out_ / "clip.mp4").string(), "--seconds", "600"}, signal,
              [&](pid_t pid) { return WritesIn(pid, out_); });
  }
}

// Frames wait under hidden names, given by the threads that compress them,
// until the export ends; a signal removes them and the folder made for them.
TEST_F(KinetraFaults, ExportInterruptedLeavesNoFrames) {
  const fs::path frames = out_ / "frames";
  Interrupt({"export", show_.string(), frames.string(), "--scale", "1", "--seconds", "600"},
            SIGTERM, [&](pid_t) { return HasHiddenTemporary(frames); });
}

// A build writes its root file and the player's copy at the end: a large
// player keeps it writing long enough to be seen.
TEST_F(KinetraFaults, BuildInterruptedLeavesNoShow) {
  const fs::path source = work_ / "source";
  ASSERT_EQ(Kinetra({"extract", show_.c_str(), source.c_str()}), 0);
  const fs::path player = work_ / "talonix";
  {
    std::ofstream out(player, std::ios::binary);
    BuiltInRootNameField field{};
    std::memcpy(field.Marker, BuiltInRootName.Marker, sizeof field.Marker);
    field.Length = 11;
    std::memset(field.Name, ' ', sizeof field.Name);
    out.write(reinterpret_cast<const char*>(&field), sizeof field);
    out.seekp(160 << 20);  // the rest is zeros
    out.put('\0');
  }
  const fs::path built = out_ / "show";
  Interrupt(
      {"build", (source / "show.toml").string(), "-o", built.string(), "--player", player.string()},
      SIGINT, [&](pid_t pid) { return WritesIn(pid, built); });
}

// An RGB PNG of width x height pixels of one colour.
std::vector<uint8_t> OneColourPng(uint32_t width, uint32_t height) {
  return talonix_test::Png(static_cast<int>(width), static_cast<int>(height),
                           SPNG_COLOR_TYPE_TRUECOLOR,
                           std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 0x80));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizers = true;  // their shadow memory needs no limit
#else
constexpr bool kUnderSanitizers = false;
#endif

// Out of memory, kinetra says so, names what it was doing and ends with
// 125: an 8192 x 8192 picture holds 192 MiB as RGB, an export at --scale 40
// 117 MiB a frame, under a limit of 100 MiB that kinetra itself fits in.
TEST_F(KinetraFaults, OutOfMemoryIsAMessageAndExitCode125) {
  if (kUnderSanitizers) GTEST_SKIP() << "a memory limit and the sanitizers do not go together";
  const fs::path source = work_ / "source";
  fs::create_directories(source);
  {
    const std::vector<uint8_t> png = OneColourPng(8192, 8192);
    ASSERT_FALSE(png.empty());
    std::ofstream(source / "huge.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(source / "show.toml") << "name = \"HUGE\"\n[[slide]]\npicture = \"huge.png\"\n"
                                           "scale = \"fit\"\n";
  }
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"build", (source / "show.toml").string(), "-o", (out_ / "show").string(), "--root-only"},
       "huge.png: out of memory while reading the picture"},
      {{"export", show_.string(), (out_ / "clip.gif").string(), "--scale", "40", "--seconds", "1"},
       "out of memory during `kinetra export`"},
  };
  for (const auto& c : cases) {
    const fs::path log = work_ / "kinetra.log";
    KinetraProcess kinetra(c.args, log, 100u << 20);
    ASSERT_TRUE(kinetra.Started());
    const int status = kinetra.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << c.args.front() << ": " << status << ": " << Log(log);
    EXPECT_EQ(WEXITSTATUS(status), 125) << Log(log);
    EXPECT_NE(Log(log).find("kinetra: error: "), std::string::npos) << Log(log);
    EXPECT_NE(Log(log).find(c.message), std::string::npos) << Log(log);
    EXPECT_EQ(Contents(out_), std::set<std::string>{"notes.txt"});
  }
}

}  // namespace

// kinetra interrupted: a signal in the middle of an export or a build ends
// the process as the signal does and leaves nothing but the user's files
// (no temporary, no folder made for the output). Each case starts the real
// kinetra, waits until it is writing its output, then sends the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
#include "tests/temp_folder.h"

extern char** environ;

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
// actions whatever the test's were, its output in `log`.
class KinetraProcess {
 public:
  KinetraProcess(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<char*> argv;
    std::string program = KINETRA_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    started_ =
        posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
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

class KinetraSignals : public ::testing::Test {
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
TEST_F(KinetraSignals, ExportInterruptedLeavesNoVideo) {
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
  if (UnnamedFilesIn(out_)) signals.push_back(SIGKILL);
  for (int signal : signals) {
    Interrupt({"export", show_.string(), (out_ / "clip.mp4").string(), "--seconds", "600"}, signal,
              [&](pid_t pid) { return WritesIn(pid, out_); });
  }
}

// Frames past the first few hundred wait under hidden names until the
// export ends; a signal removes them and the folder made for them.
TEST_F(KinetraSignals, ExportInterruptedLeavesNoFrames) {
  const fs::path frames = out_ / "frames";
  Interrupt({"export", show_.string(), frames.string(), "--scale", "1", "--seconds", "600"},
            SIGTERM, [&](pid_t) { return HasHiddenTemporary(frames); });
}

// A build writes its root file and the player's copy at the end: a large
// player keeps it writing long enough to be seen.
TEST_F(KinetraSignals, BuildInterruptedLeavesNoShow) {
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

}  // namespace

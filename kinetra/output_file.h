// Files that kinetra writes appear whole or not at all. Each is written to a
// temporary file beside its target that has no name at all where the file
// system allows (O_TMPFILE: nothing is left behind, even when the process is
// killed), else a hidden name no one can guess, created only if nothing is
// there yet (so never through a link someone planted in the output folder).
// It is given its permissions on the open descriptor, flushed to the disk
// and linked or renamed over the target when complete. Messages name the
// target file and the system's reason, never the temporary.
//
// The temporaries that have a name, and the folders made for output that is
// not yet in place, are known to RemoveTemporariesOnSignals: an interrupt,
// a termination or a hang-up removes them before the process ends.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kinetra/bytes.h"

namespace kinetra {

// From here on SIGINT, SIGTERM and SIGHUP (those not ignored when kinetra
// started) end the process as they would have, after removing every
// temporary file and every folder made for output that is not in place yet.
// A thread of its own waits for them: call it first thing in main, before
// any other thread starts, as every thread keeps them blocked.
void RemoveTemporariesOnSignals();

class AtomicOutputFile {
 public:
  AtomicOutputFile() = default;
  ~AtomicOutputFile();  // an uncommitted file is discarded
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  AtomicOutputFile(AtomicOutputFile&& other) noexcept;

  // Creates the temporary file, readable and writable by all that the umask
  // lets through, and executable too when `executable`. False, with Error()
  // set, when it cannot.
  bool Open(const std::filesystem::path& target, bool executable = false);
  bool IsOpen() const { return file_ != nullptr; }
  void Write(std::string_view text);
  void Write(const void* data, size_t size);
  // Writes what is buffered and flushes the file to the disk (only to the
  // system without `sync`), keeping it open. False, with Error() set, when a
  // write failed.
  bool Flush(bool sync = true);
  // Flushes the file, puts it in place and closes it. False, with Error()
  // set, when any write or the renaming failed; the target is then
  // untouched and the temporary gone.
  bool Commit();
  // Flushes and closes the file but leaves it under a hidden temporary name
  // (Temporary()), for a caller that renames several files together; `sync`:
  // to the disk too, else the caller does that (OutputFiles::SyncAtCommit).
  // Any thread may finish its own file: the hidden name is made known to the
  // signal handling under its lock. False, with Error() set, on failure (the
  // temporary is then gone).
  bool Finish(bool sync = true);
  // The file was finished and flushed to the disk.
  bool Synced() const { return synced_; }
  void Discard();
  // "<target>: cannot write: <reason>" after a failure, else empty.
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Target() const { return target_; }
  // Where the file being written can be opened by another library (FFmpeg
  // writes by name): its hidden name, or /proc/self/fd/N while it has none.
  const std::filesystem::path& Temporary() const { return temporary_; }
  // Whether the file has no name yet (O_TMPFILE).
  bool Unnamed() const { return unnamed_; }
  // Forgets the finished temporary without removing it: its new owner
  // (OutputFiles) renames or removes it, and the signal handling then
  // forgets it too.
  void Release() { temporary_.clear(); }

 private:
  void Fail(const std::string& reason);
  bool GiveHiddenName();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool unnamed_ = false;
  bool synced_ = false;
  std::string error_;
};

// Writes a whole file atomically; "<target>: cannot write: <reason>" on
// failure, else empty.
std::string WriteWholeFile(const std::filesystem::path& target, std::string_view contents,
                           bool executable = false);
// The same, throwing KinetraError naming the file and the reason.
void WriteFileAtomically(const std::filesystem::path& path, const Bytes& bytes);

// Several files that replace their targets together or not at all, in
// folders that are removed again when the files never arrive. Each file is
// written in full by Add; Commit renames them all into place, and when one
// rename fails it puts back the files it has replaced already (kept under
// hard links, or moved aside where the file system has none), so the
// targets are as they were before. Until Commit succeeds, the destructor
// removes the temporaries and every folder MakeFolder created that is still
// empty. The first files added open stay open without a name until Commit
// (so that a killed process leaves nothing of them); past kUnnamedAtOnce
// open files (or a quarter of the descriptors the process may open, if
// fewer), the others wait under hidden names, as do the files their writers
// finished before adding them (frames finished on many threads: a folder of
// thousands of files that stayed open would run out of descriptors).
class OutputFiles {
 public:
  static constexpr size_t kUnnamedAtOnce = 256;

  OutputFiles() = default;
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Creates `folder` and its missing parents. False, with Error() set, when
  // it cannot or something other than a folder is there.
  bool MakeFolder(const std::filesystem::path& folder);
  // Writes `size` bytes as the coming contents of `target`. False, with
  // Error() set, when it cannot; a folder at `target` is refused.
  bool Add(const std::filesystem::path& target, const void* data, size_t size,
           bool executable = false);
  // Takes over a file written through AtomicOutputFile, open or finished by
  // its writer (on another thread, say): it replaces its target with the
  // rest. False, with Error() set, when it cannot be finished or its writer
  // failed.
  bool Add(AtomicOutputFile& file);
  // From now on the files are not flushed to the disk one by one as they
  // are added: Commit flushes them all at once (one syncfs a file system)
  // before it puts any in place. For many files (frames), where a flush a
  // file costs far more than the writing.
  void SyncAtCommit() { syncAtCommit_ = true; }
  bool Commit();
  // "<file>: <problem>" after a failure, else empty.
  const std::string& Error() const { return error_; }

 private:
  struct Staged {
    std::filesystem::path Target, Temporary, Backup;
    // A file without a name, kept open until Commit names it.
    std::unique_ptr<AtomicOutputFile> Unnamed;
    bool MovedAside = false;  // the old target lives on under Backup only
    bool RenamedIn = false;
    bool Synced = true;  // flushed to the disk already
  };
  bool Fail(const std::string& problem);
  bool SyncStaged();
  bool KeepPresent(Staged& s);
  void RollBack();
  void ForgetFolders();

  std::vector<Staged> staged_;
  size_t unnamedOpen_ = 0;
  std::vector<std::filesystem::path> createdFolders_;  // outermost first
  bool committed_ = false;
  bool syncAtCommit_ = false;
  std::string error_;
};

// The output of one command through OutputFiles, each failure a
// KinetraError: its files replace what is there together or not at all, and
// a folder it created is gone again when it fails.
class StagedFiles {
 public:
  void MakeFolder(const std::filesystem::path& folder);
  void Add(const std::filesystem::path& target, const Bytes& bytes, bool executable = false);
  void Commit();

 private:
  OutputFiles files_;
};

}  // namespace kinetra

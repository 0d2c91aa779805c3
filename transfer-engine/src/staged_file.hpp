// The local side of a download: the file the bytes are written into and how it takes
// its place. Every download writes a hidden sibling in the target's folder
// (".N.pv-part-<token>") and gives it its final name only once the copy is complete (and
// checked), so a failed, cancelled or killed download never leaves a truncated file under
// a real name nor costs an existing file. A Replace renames over the target, keeping the
// replaced file's permission bits; a FreshName takes the target, or its next free name,
// without ever replacing anything. While a sibling is being written it is locked, so that
// another download of the same target can tell it from the leftovers of a run that died,
// which it removes when they carry the mark the program gives every such file it makes. The sibling is made, renamed and removed relative to its folder's
// open descriptor, so a folder swapped for a link meanwhile is never written through,
// and it stays on the Env's record of staged files until it is settled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "local_folder.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/local_files.hpp"
#include "porvale/engine/local_leftovers.hpp"
#include "porvale/engine/staged_files.hpp"

namespace porvale::engine {

class StagedFile {
 public:
  // Opens the sibling the download writes, for `target` under the given rule; the
  // target's folder is opened by its path. A folder standing at a Replace target is
  // refused here, before any byte is read.
  // Leftovers of the target that dead downloads left in a folder the run did not make are
  // removed first, through `leftovers` (none: by reading the folder now).
  static Result<StagedFile> open(const std::filesystem::path& target, LocalTarget rule, StagedFiles* record,
                                 LocalLeftovers* leftovers);
  // The same for the entry `name` of an open folder, just opened or made, or checked in
  // place since (commit checks it again).
  static Result<StagedFile> open(LocalFolder::Ptr folder, const std::string& name, LocalTarget rule,
                                 StagedFiles* record, LocalLeftovers* leftovers);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();  // an open or uncommitted file is removed

  [[nodiscard]] int fd() const { return fd_; }
  // Where the bytes are now: the hidden sibling.
  [[nodiscard]] std::filesystem::path path() const { return folder_->path() / name_; }
  // Where they are meant to end up.
  [[nodiscard]] std::filesystem::path target() const { return folder_->path() / target_name_; }
  // The sibling to read back (a checksum), through the descriptor it was written with.
  [[nodiscard]] LocalFile contents() const { return LocalFile(path(), lock_fd_); }

  // Writes all of `bytes` at the current end.
  Status write_all(const std::uint8_t* data, std::size_t size) const;
  // Length of the file as the file system reports it.
  [[nodiscard]] Result<std::uint64_t> length() const;
  // Flushes the file to stable storage.
  Status sync() const;
  // Flushes the folder's entries, so the file's name survives a crash.
  Status sync_folder() const;
  Status close();
  // Puts the file in place: over the target (Replace), or under the target or its next
  // free name (FreshName); refused, and the file removed, when the folder is no longer in
  // place. Returns where it went.
  Result<std::filesystem::path> commit();
  // Fails, saying where the file is now, when the folder a committed file went into is no
  // longer where the walk put it (moved or renamed, or any folder above it).
  [[nodiscard]] Status check_placed() const;
  // Whether commit gave the file its final name (even when it then found the folder moved).
  [[nodiscard]] bool placed() const { return placed_; }
  // Puts the complete file in place only where it replaces nothing; otherwise it is
  // removed. True when it was kept.
  bool keep_without_replacing();
  // Removes the file; errors are ignored.
  void discard();

 private:
  StagedFile(int fd, int lock_fd, LocalFolder::Ptr folder, std::string name, std::string target_name,
             LocalTarget rule, StagedFiles::Entry entry, FolderIdentity id)
      : fd_(fd), lock_fd_(lock_fd), folder_(std::move(folder)), name_(std::move(name)),
        target_name_(std::move(target_name)), rule_(rule), entry_(std::move(entry)), id_(id) {}
  void settle();
  void unmark() const;
  int fd_ = -1;
  int lock_fd_ = -1;  // holds the sibling's lock until it is settled
  LocalFolder::Ptr folder_;
  std::string name_;         // the sibling's entry in the folder
  std::string target_name_;  // the entry it is meant to take
  LocalTarget rule_;
  StagedFiles::Entry entry_;  // on the record until settled
  FolderIdentity id_;         // the file's own device and inode
  bool settled_ = false;      // committed, kept or discarded
  bool placed_ = false;       // under its final name
};

// Gives the entry `from` of the folder `dir` the name `to`, or fails with EEXIST when
// something answers to `to` (a dangling link included); never replaces an entry.
Status rename_no_replace(int dir, const std::string& from, const std::string& to);

}  // namespace porvale::engine

// The local side of a download: the file the bytes are written into and how it takes
// its place. A download that may replace a file writes a hidden sibling in the same
// folder and renames it over the target only once the copy is complete (and checked),
// so a failed, cancelled or mismatching copy never costs the existing file. A download
// under a fresh name creates that name exclusively (O_CREAT | O_EXCL | O_NOFOLLOW),
// taking the next free candidate when another writer got there first.
#pragma once

#include <cstdint>
#include <filesystem>

#include "porvale/engine/download.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::engine {

class StagedFile {
 public:
  // Opens the file the download writes, for `target` under the given rule. A folder
  // standing at a Replace target is refused here, before any byte is read.
  static Result<StagedFile> open(const std::filesystem::path& target, LocalTarget rule);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();  // an open or uncommitted file is removed

  [[nodiscard]] int fd() const { return fd_; }
  // Where the bytes are now (the sibling, or the fresh name itself).
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Where they end up.
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }

  // Writes all of `bytes` at the current end.
  Status write_all(const std::uint8_t* data, std::size_t size) const;
  // Length of the open file as the file system reports it.
  [[nodiscard]] Result<std::uint64_t> length() const;
  // Flushes the file to stable storage.
  Status sync() const;
  Status close();
  // Puts the file in place: over the target (Replace) or where it already is (FreshName).
  Result<std::filesystem::path> commit();
  // Puts the complete file in place only where it replaces nothing; otherwise it is
  // removed. True when it was kept.
  bool keep_without_replacing();
  // Removes the file; errors are ignored.
  void discard();

 private:
  StagedFile(int fd, std::filesystem::path path, std::filesystem::path target, LocalTarget rule)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)), rule_(rule) {}
  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path target_;
  LocalTarget rule_;
  bool settled_ = false;  // committed, kept or discarded
};

// fsync of a folder, so a rename or a new name inside it survives a crash.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace porvale::engine

// Creating local files without ever destroying one: fresh names are created with
// O_EXCL | O_NOFOLLOW (the next free candidate is tried when a name is taken, a symbolic
// link included), files that will replace another are written under a hidden sibling and
// renamed into place once complete. Paths holding NUL are refused.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <utility>

#include "porvale/engine/error.hpp"

namespace porvale::engine {

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  // Closes the current descriptor (if any) and takes `fd`.
  void reset(int fd = -1);
  // Closes now and reports the close's error (a write-back failure shows up here).
  Status close();

 private:
  int fd_ = -1;
};

// A local file to read: by its path, or through a descriptor already open on it (a file
// of a folder tree, opened beneath its folder without following a link, or a download's
// staged copy), which the reader then uses and the path only names in messages. The
// descriptor is borrowed and read with pread, so its offset is left alone.
struct LocalFile {
  LocalFile(std::filesystem::path p) : path(std::move(p)) {}  // NOLINT(google-explicit-constructor)
  LocalFile(std::filesystem::path p, int open_fd) : path(std::move(p)), fd(open_fd) {}
  std::filesystem::path path;
  int fd = -1;
};

struct CreatedFile {
  UniqueFd fd;  // open for writing
  std::filesystem::path path;
};

// Creates a new file at `wanted`, or at the first free candidate of unique_path's sequence
// ("stem 2.ext" ... "stem 999.ext", then the nanosecond name) when a name is taken at the
// moment of creation. Never opens or follows an existing entry.
Result<CreatedFile> create_unique_file(const std::filesystem::path& wanted, mode_t mode = 0666);

// Creates the hidden sibling ".<name>.porvale-part-<random>" of `target` in the same
// folder, mode 0600, for writing a file that is renamed over `target` once complete.
Result<CreatedFile> create_temp_sibling(const std::filesystem::path& target);

// Flushes the file's data and then its folder's entry to the disk.
Status fsync_file_and_dir(int fd, const std::filesystem::path& path);

// Renames `from` to `to`, replacing what `to` names (a link there is replaced, not followed).
Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace porvale::engine

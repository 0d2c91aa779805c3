// The local file an upload reads. Only regular files are read: a pipe, socket or device
// would block the upload (or never end), so it is refused before anything is opened for
// good. The file is opened without blocking and checked on the open descriptor, so an
// entry swapped for a pipe after the first look is refused too. A file already open (one
// of a folder tree, opened beneath its folder without following a link) is read through
// a duplicate of its descriptor, from its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <sys/types.h>

#include "porvale/engine/error.hpp"
#include "porvale/engine/local_files.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

// The refusal of a local entry that is neither a file nor a folder.
EngineError not_a_regular_file(const std::filesystem::path& path);

// A local file that changed while the Upload sent or checked it (`how` says in what way): the
// computer's doing, never the device's. An Io error, so a folder upload skips and counts
// the file as it does one that vanished.
EngineError local_file_changed(const std::filesystem::path& path, const std::string& how);

// Reads at most `limit` bytes (the size announced to the device) of an open regular file.
class LocalSource final : public mtp::ByteSource {
 public:
  static Result<LocalSource> open(const LocalFile& file, std::uint64_t limit);
  LocalSource(LocalSource&& other) noexcept;
  LocalSource(const LocalSource&) = delete;
  LocalSource& operator=(const LocalSource&) = delete;
  LocalSource& operator=(LocalSource&&) = delete;
  ~LocalSource() override;

  mtp::MtpResult<std::size_t> read(std::span<std::uint8_t> into) override;

  // Whether the file ended before the announced size: it shrank while it was read.
  [[nodiscard]] bool ended_early() const { return ended_early_; }
  [[nodiscard]] std::uint64_t read_so_far() const { return static_cast<std::uint64_t>(offset_); }

 private:
  LocalSource(int fd, std::uint64_t limit) : fd_(fd), left_(limit) {}
  int fd_ = -1;
  std::uint64_t left_ = 0;
  off_t offset_ = 0;
  bool ended_early_ = false;
};

}  // namespace porvale::engine

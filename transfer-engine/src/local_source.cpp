/*
 * Opens a regular file and hands out its bytes in order, stopping at a byte limit. The descriptor
 * that open obtains, its own or a duplicate, belongs to one LocalSource at a time and is closed by
 * the destructor. Each read moves offset_ forward and left_ down by the same amount.
 */
#include "local_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"

namespace porvale::engine {

EngineError not_a_regular_file(const std::filesystem::path& path) {
  return EngineError::invalid_path(
      fmt::format("{} is not a regular file (a pipe, socket or device), and only files can be uploaded",
                  path_text(path)));
}

EngineError local_file_changed(const std::filesystem::path& path, const std::string& how) {
  return EngineError::Io{EIO, fmt::format("{} changed while the Upload was sending or checking it ({})",
                                          path_text(path), how)};
}

Result<LocalSource> LocalSource::open(const LocalFile& file, std::uint64_t limit) {
  const std::filesystem::path& path = file.path;
  const int fd =
      file.fd >= 0 ? ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(EngineError::io(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the fstat error is saved first.
    const int err = errno;
    ::close(fd);
    return fail(EngineError::io(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
      return fail(EngineError::invalid_path(
          fmt::format("{} is a folder, and only files can be uploaded", path_text(path))));
    }
    return fail(not_a_regular_file(path));
  }
  // Regular files ignore O_NONBLOCK; clear it all the same (a duplicate shares the flag).
  if (file.fd < 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return LocalSource(fd, limit);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
LocalSource::LocalSource(LocalSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      left_(std::exchange(other.left_, 0)),
      offset_(std::exchange(other.offset_, 0)),
      ended_early_(std::exchange(other.ended_early_, false)) {}

LocalSource::~LocalSource() {
  if (fd_ >= 0) ::close(fd_);
}

mtp::MtpResult<std::size_t> LocalSource::read(std::span<std::uint8_t> into) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left_));
  // Returning here keeps an empty buffer or a spent limit from being taken for an early end below.
  if (want == 0) return std::size_t{0};
  for (;;) {
    // A duplicate shares its file position with the original descriptor, so pread uses offset_ and
    // leaves that position alone.
    const ssize_t n = ::pread(fd_, into.data(), want, offset_);
    if (n >= 0) {
      // With a limit of 10 and a 6-byte file, one read gives 6 and the next gives 0 with left_ at
      // 4, which sets the flag.
      if (n == 0) ended_early_ = true;
      left_ -= static_cast<std::uint64_t>(n);
      offset_ += n;
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    return mtp::mtp_fail(MtpErrorKind::Io, std::generic_category().message(errno));
  }
}

}  // namespace porvale::engine

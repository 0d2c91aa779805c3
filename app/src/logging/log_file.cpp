#include "logging/log_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace porvale::app::logging {

namespace {

class FdLogFile final : public LogFile {
 public:
  explicit FdLogFile(int fd) : fd_(fd) {}
  FdLogFile(const FdLogFile&) = delete;
  FdLogFile& operator=(const FdLogFile&) = delete;
  ~FdLogFile() override { ::close(fd_); }

  engine::Result<std::size_t> write(std::string_view bytes) override {
    for (;;) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return engine::fail(engine::EngineError::io(errno));
    }
  }

  [[nodiscard]] std::optional<std::uint64_t> size() const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

 private:
  int fd_;
};

}  // namespace

engine::Result<std::unique_ptr<LogFile>> open_log_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a pipe put at the name must not hold the open; it is refused below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return engine::fail(engine::EngineError::io(errno));
  auto file = std::make_unique<FdLogFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return engine::fail(engine::EngineError::io(errno));
  // In a folder others can write to, a file at the name may be someone else's: the log
  // goes only into a regular file of this user.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return engine::fail(engine::EngineError::other(
        fmt::format("{} is not a regular file of this user, so the log is not written there", path.string())));
  }
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<LogFile>(std::move(file));
}

engine::Status make_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return engine::fail(engine::EngineError::io(ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = make_private_dirs(dir.parent_path()); !parent) return parent;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return engine::fail(engine::EngineError::io(errno));
  return {};
}

}  // namespace porvale::app::logging

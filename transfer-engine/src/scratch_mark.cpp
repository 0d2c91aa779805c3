#include "scratch_mark.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace porvale::engine {
namespace {

constexpr const char* kMarkName = "user.porvale.scratch";
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::optional<std::string> mark_for(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return std::to_string(st.st_ino);
}

int locked_and_marked(int fd) {
  (void)::flock(fd, LOCK_EX | LOCK_NB);  // a fresh file: nobody else can hold it
  if (const auto mark = mark_for(fd)) (void)::fsetxattr(fd, kMarkName, mark->data(), mark->size(), 0);
  return fd;
}

// Gives the unnamed file `fd` the name `name` in `dir`; fails with EEXIST when that is taken.
bool link_unnamed(int fd, int dir, const std::string& name) {
  if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  // Without the right to link by descriptor: through the process's own view of it.
  const std::string self = fmt::format("/proc/self/fd/{}", fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

int create_marked_file(int dir, const std::string& name, mode_t mode) {
  // A file no other program can see until it has its name.
  const int unnamed = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (unnamed >= 0) {
    locked_and_marked(unnamed);
    if (link_unnamed(unnamed, dir, name)) return unnamed;
    const int err = errno;
    ::close(unnamed);
    if (err == EEXIST) {
      errno = EEXIST;
      return -1;
    }
  }
  const int fd = ::openat(dir, name.c_str(), kCreateFlags, mode);
  return fd < 0 ? fd : locked_and_marked(fd);
}

ScratchMark scratch_mark_of(int fd) {
  char held[32];
  const ssize_t n = ::fgetxattr(fd, kMarkName, held, sizeof held);
  if (n < 0) return errno == ENOTSUP ? ScratchMark::Unsupported : ScratchMark::Missing;
  const auto mark = mark_for(fd);
  if (!mark || std::string(held, static_cast<std::size_t>(n)) != *mark) return ScratchMark::Missing;
  return ScratchMark::Own;
}

void clear_scratch_mark(int fd) { (void)::fremovexattr(fd, kMarkName); }

}  // namespace porvale::engine

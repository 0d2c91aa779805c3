#include "staged_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "porvale/engine/names.hpp"
#include "porvale/engine/scratch.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFileMode = 0666;  // before the process umask
constexpr int kSiblingAttempts = 16;
constexpr int kLastResortAttempts = 3;

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// The permission bits of the regular file at `target`, when there is one. Set-id and
// sticky bits are not carried over to a file whose bytes came from elsewhere.
std::optional<mode_t> permissions_of(const fs::path& target) {
  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

struct Sibling {
  int fd = -1;
  int lock_fd = -1;
  fs::path path;
};

// Creates the hidden sibling and takes its lock (held through a second descriptor, so
// that closing the written one keeps it until the file is settled).
Result<Sibling> open_sibling(const fs::path& target, std::optional<mode_t> mode) {
  const std::string base = target.filename().native();
  for (int i = 0; i < kSiblingAttempts; ++i) {
    fs::path candidate = folder_of(target) / local_scratch_name(base, scratch_token());
    const int fd = ::open(candidate.c_str(), kCreateFlags, kFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(EngineError::io(errno));
    }
    if (mode) (void)::fchmod(fd, *mode);
    (void)::flock(fd, LOCK_EX | LOCK_NB);  // a fresh file: nobody else can hold it
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return Sibling{fd, lock_fd, std::move(candidate)};
  }
  return fail(EngineError::io(EEXIST));
}

// Removes the entry `name` of `dir` when it is a regular file nobody holds the lock of.
void remove_if_unlocked(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened{}, named{};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
      named.st_dev == opened.st_dev) {
    (void)::unlinkat(dir, name.c_str(), 0);
  }
  ::close(fd);
}

}  // namespace

Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(EngineError::io(errno));
  // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) == 0) {
    (void)::unlink(from.c_str());
    return {};
  }
  if (errno == EEXIST) return fail(EngineError::io(EEXIST));
  // Neither: test, then rename; the gap is as small as it can be made here.
  struct stat st{};
  if (::lstat(to.c_str(), &st) == 0) return fail(EngineError::io(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(EngineError::io(errno));
  return {};
}

void sweep_stale_siblings(const fs::path& target) {
  const std::string base = target.filename().native();
  if (base.empty()) return;
  const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const int listed = ::dup(dir);
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    ::close(dir);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(entries)) {
    if (is_local_scratch_of(e->d_name, base)) stale.emplace_back(e->d_name);
  }
  ::closedir(entries);
  for (const auto& name : stale) remove_if_unlocked(dir, name);
  ::close(dir);
}

Result<StagedFile> StagedFile::open(const fs::path& target, LocalTarget rule) {
  if (target.native().find('\0') != std::string::npos)
    return fail(EngineError::invalid_path("local path must not contain a NUL character"));
  std::optional<mode_t> mode;
  if (rule == LocalTarget::Replace) {
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(EngineError::io(EISDIR));
    mode = permissions_of(target);
  }
  sweep_stale_siblings(target);
  auto sibling = open_sibling(target, mode);
  if (!sibling) return fail(sibling.error());
  return StagedFile(sibling->fd, sibling->lock_fd, std::move(sibling->path), target, rule);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      rule_(other.rule_),
      settled_(std::exchange(other.settled_, true)) {}

StagedFile::~StagedFile() {
  if (!settled_) discard();
  if (fd_ >= 0) ::close(fd_);
  release_lock();
}

void StagedFile::release_lock() {
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
}

Status StagedFile::write_all(const std::uint8_t* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(EngineError::io(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::uint64_t> StagedFile::length() const {
  struct stat st{};
  const int fd = fd_ >= 0 ? fd_ : lock_fd_;
  if (fd >= 0 ? ::fstat(fd, &st) != 0 : ::stat(path_.c_str(), &st) != 0) return fail(EngineError::io(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Status StagedFile::sync() const {
  const int fd = fd_ >= 0 ? fd_ : lock_fd_;
  if (fd >= 0) {
    if (::fsync(fd) != 0) return fail(EngineError::io(errno));
    return {};
  }
  const int opened = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (opened < 0) return fail(EngineError::io(errno));
  const int rc = ::fsync(opened);
  const int err = errno;
  ::close(opened);
  if (rc != 0) return fail(EngineError::io(err));
  return {};
}

Status StagedFile::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return fail(EngineError::io(errno));
  return {};
}

Result<fs::path> StagedFile::commit() {
  if (rule_ == LocalTarget::Replace) {
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
      const int err = errno;
      discard();
      return fail(EngineError::io(err));
    }
    settled_ = true;
    release_lock();
    return target_;
  }
  // FreshName: the wanted name, else the candidates of unique_path, each taken only when
  // nothing answers to it at the moment of the rename.
  const auto try_place = [&](const fs::path& p) -> std::optional<Status> {
    auto placed = rename_no_replace(path_, p);
    if (placed) return Status{};
    if (const auto* io = placed.error().get<EngineError::Io>(); io && io->code == EEXIST) return std::nullopt;
    return placed;
  };
  std::optional<fs::path> chosen;
  std::optional<Status> outcome = try_place(target_);
  if (outcome) chosen = target_;
  for (int n = 2; !outcome && n <= 999; ++n) {
    fs::path c = candidate_path(target_, n);
    if ((outcome = try_place(c))) chosen = std::move(c);
  }
  for (int i = 0; !outcome && i < kLastResortAttempts; ++i) {
    fs::path c = last_resort_path(target_);
    if ((outcome = try_place(c))) chosen = std::move(c);
  }
  if (!outcome) outcome = fail(EngineError::io(EEXIST));
  if (!*outcome) {
    const EngineError error = outcome->error();
    discard();
    return fail(error);
  }
  settled_ = true;
  release_lock();
  target_ = std::move(*chosen);
  return target_;
}

bool StagedFile::keep_without_replacing() {
  if (rule_ == LocalTarget::FreshName) {
    return static_cast<bool>(commit());
  }
  if (rename_no_replace(path_, target_)) {
    settled_ = true;
    release_lock();
    return true;
  }
  discard();
  return false;
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) ::unlink(path_.c_str());
  release_lock();
  settled_ = true;
}

Status sync_folder(const fs::path& folder) {
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(EngineError::io(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return fail(EngineError::io(err));
  return {};
}

}  // namespace porvale::engine

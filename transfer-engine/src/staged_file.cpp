#include "staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "porvale/engine/local_files.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFileMode = 0666;  // before the process umask
constexpr int kMaxCandidates = 10'000;

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// The hidden sibling the bytes of a replacing download go to. Created 0666 before the
// umask, as the file it becomes, so a replaced file gets the usual permissions.
Status open_sibling(const fs::path& target, int& fd_out, fs::path& path_out) {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  const std::string base = target.filename().native();
  for (int i = 0; i < kMaxCandidates; ++i) {
    fs::path candidate = folder_of(target) / fmt::format(".{}.pv-part-{:016x}", base, rng());
    const int fd = ::open(candidate.c_str(), kCreateFlags, kFileMode);
    if (fd >= 0) {
      fd_out = fd;
      path_out = std::move(candidate);
      return {};
    }
    if (errno != EEXIST) return fail(EngineError::io(errno));
  }
  return fail(EngineError::io(EEXIST));
}

}  // namespace

Result<StagedFile> StagedFile::open(const fs::path& target, LocalTarget rule) {
  int fd = -1;
  fs::path path;
  if (rule == LocalTarget::Replace) {
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(EngineError::io(EISDIR));
    if (auto opened = open_sibling(target, fd, path); !opened) return fail(opened.error());
  } else {
    auto created = create_unique_file(target, kFileMode);
    if (!created) return fail(created.error());
    fd = created->fd.release();
    path = std::move(created->path);
  }
  fs::path final_path = rule == LocalTarget::Replace ? target : path;
  return StagedFile(fd, std::move(path), std::move(final_path), rule);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      rule_(other.rule_),
      settled_(std::exchange(other.settled_, true)) {}

StagedFile::~StagedFile() {
  if (!settled_) discard();
  if (fd_ >= 0) ::close(fd_);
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
  if (fd_ >= 0 ? ::fstat(fd_, &st) != 0 : ::stat(path_.c_str(), &st) != 0) return fail(EngineError::io(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Status StagedFile::sync() const {
  if (fd_ >= 0) {
    if (::fsync(fd_) != 0) return fail(EngineError::io(errno));
    return {};
  }
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(EngineError::io(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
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
  if (rule_ == LocalTarget::Replace && ::rename(path_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    discard();
    return fail(EngineError::io(err));
  }
  settled_ = true;
  return target_;
}

bool StagedFile::keep_without_replacing() {
  if (rule_ == LocalTarget::FreshName) {
    settled_ = true;
    return true;
  }
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
    settled_ = true;
    return true;
  }
  discard();
  return false;
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) ::unlink(path_.c_str());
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

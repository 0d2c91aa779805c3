#include "staged_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"
#include "own_file_removal.hpp"
#include "porvale/engine/scratch.hpp"
#include "scratch_mark.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFileMode = 0666;  // before the process umask
constexpr int kSiblingAttempts = 16;
constexpr int kLastResortAttempts = 3;

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// The permission bits of the regular file `name` in `dir`, when there is one. Set-id and
// sticky bits are not carried over to a file whose bytes came from elsewhere.
std::optional<mode_t> permissions_of(int dir, const std::string& name) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

struct Sibling {
  int fd = -1;
  int lock_fd = -1;
  std::string name;
};

// Creates the hidden sibling and takes its lock (held through a second descriptor, so
// that closing the written one keeps it until the file is settled).
Result<Sibling> open_sibling(int dir, const std::string& target, std::optional<mode_t> mode) {
  for (int i = 0; i < kSiblingAttempts; ++i) {
    std::string candidate = local_scratch_name(target, scratch_token());
    const int fd = create_marked_file(dir, candidate, kFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(EngineError::io(errno));
    }
    if (mode) (void)::fchmod(fd, *mode);
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return Sibling{fd, lock_fd, std::move(candidate)};
  }
  return fail(EngineError::io(EEXIST));
}

// Removes the leftover `name` of `target` in `dir` when it is proven the program's own;
// false only while a download that runs holds it.
bool remove_if_unlocked(int dir, const std::string& name, const std::string& target) {
  return remove_leftover(dir, name, local_scratch_name(target, scratch_token())) != LeftoverRemoval::Held;
}

// The leftovers of `target` in `dir`: through what this process knows of the folder when
// there is such a memory, else by reading the folder now.
void sweep_leftovers(int dir, const std::string& target, LocalLeftovers* leftovers) {
  struct stat st{};
  if (::fstat(dir, &st) != 0) return;
  LocalLeftovers read_now;
  (leftovers ? *leftovers : read_now)
      .sweep(dir, st.st_dev, st.st_ino, target, [&](const std::string& name) { return remove_if_unlocked(dir, name, target); });
}

}  // namespace

Status rename_no_replace(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(EngineError::io(errno));
  // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
    (void)::unlinkat(dir, from.c_str(), 0);
    return {};
  }
  if (errno == EEXIST) return fail(EngineError::io(EEXIST));
  // Neither: test, then rename; the gap is as small as it can be made here.
  struct stat st{};
  if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(EngineError::io(EEXIST));
  if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return fail(EngineError::io(errno));
  return {};
}

Result<StagedFile> StagedFile::open(const fs::path& target, LocalTarget rule, StagedFiles* record,
                                    LocalLeftovers* leftovers) {
  if (target.native().find('\0') != std::string::npos)
    return fail(EngineError::invalid_path("local path must not contain a NUL character"));
  const std::string name = target.filename().native();
  if (!is_plain_name(name)) return fail(filename_or_invalid(std::nullopt, target).error());
  auto folder = LocalFolder::open_chosen(folder_of(target), /*create=*/false);
  if (!folder) return fail(folder.error());
  return open(std::move(*folder), name, rule, record, leftovers);
}

Result<StagedFile> StagedFile::open(LocalFolder::Ptr folder, const std::string& name, LocalTarget rule,
                                    StagedFiles* record, LocalLeftovers* leftovers) {
  if (!is_plain_name(name)) return fail(filename_or_invalid(std::nullopt, folder->path() / name).error());
  // Where the folder is gets checked where it counts, before the file takes its name and
  // after: the folder was just opened or made, or checked when the file before it was
  // placed.
  const int dir = folder->fd();
  std::optional<mode_t> mode;
  if (rule == LocalTarget::Replace) {
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) return fail(EngineError::io(EISDIR));
    mode = permissions_of(dir, name);
  }
  // Leftovers of a run that died can only be in a folder this run did not make; reading a
  // folder the run fills for each of its files would cost time in the square of its size,
  // and so would reading the chosen folder for each file a selection puts there.
  if (!folder->made_by_run()) sweep_leftovers(dir, name, leftovers);
  auto sibling = open_sibling(dir, name, mode);
  if (!sibling) {
    // A folder removed or swapped meanwhile says so, rather than with the system's words.
    if (auto here = folder->check_in_place(); !here) return fail(here.error());
    return fail(sibling.error());
  }
  struct stat st{};
  if (::fstat(sibling->fd, &st) != 0) {
    const int err = errno;
    ::unlinkat(dir, sibling->name.c_str(), 0);
    ::close(sibling->fd);
    if (sibling->lock_fd >= 0) ::close(sibling->lock_fd);
    return fail(EngineError::io(err));
  }
  StagedFiles::Entry entry = record ? record->add(dir, sibling->fd, sibling->name, name) : StagedFiles::Entry{};
  return StagedFile(sibling->fd, sibling->lock_fd, std::move(folder), std::move(sibling->name), name, rule,
                    std::move(entry), FolderIdentity{st.st_dev, st.st_ino});
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      folder_(other.folder_),
      name_(std::move(other.name_)),
      target_name_(std::move(other.target_name_)),
      rule_(other.rule_),
      entry_(std::move(other.entry_)),
      id_(other.id_),
      settled_(std::exchange(other.settled_, true)),
      placed_(other.placed_) {}

StagedFile::~StagedFile() {
  if (!settled_) discard();
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Committed, kept or removed: off the record, and the lock let go.
void StagedFile::settle() {
  settled_ = true;
  entry_.release();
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
  if (fd < 0 ? ::fstatat(folder_->fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 : ::fstat(fd, &st) != 0)
    return fail(EngineError::io(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Status StagedFile::sync() const {
  const int fd = fd_ >= 0 ? fd_ : lock_fd_;
  if (fd < 0) return fail(EngineError::io(EBADF));
  if (::fsync(fd) != 0) return fail(EngineError::io(errno));
  return {};
}

Status StagedFile::sync_folder() const {
  // Some file systems cannot flush a folder; the file's own data is safe by then.
  if (::fsync(folder_->fd()) != 0 && errno != EINVAL && errno != ENOTSUP) return fail(EngineError::io(errno));
  return {};
}

Status StagedFile::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return fail(EngineError::io(errno));
  return {};
}

Result<fs::path> StagedFile::commit() {
  const int dir = folder_->fd();
  if (auto here = folder_->check_in_place(); !here) {
    discard();
    return fail(here.error());
  }
  unmark();
  if (rule_ == LocalTarget::Replace) {
    if (::renameat(dir, name_.c_str(), dir, target_name_.c_str()) != 0) {
      const int err = errno;
      discard();
      return fail(EngineError::io(err));
    }
    settle();
    placed_ = true;
    if (auto placed = check_placed(); !placed) return fail(placed.error());
    return target();
  }
  // FreshName: the wanted name, else the candidates of unique_path, each taken only when
  // nothing answers to it at the moment of the rename.
  const auto try_place = [&](const std::string& to) -> std::optional<Status> {
    auto placed = rename_no_replace(dir, name_, to);
    if (placed) return Status{};
    if (const auto* io = placed.error().get<EngineError::Io>(); io && io->code == EEXIST) return std::nullopt;
    return placed;
  };
  std::optional<std::string> chosen;
  std::optional<Status> outcome = try_place(target_name_);
  if (outcome) chosen = target_name_;
  for (int n = 2; !outcome && n <= 999; ++n) {
    std::string c = candidate_path(fs::path(target_name_), n).native();
    if ((outcome = try_place(c))) chosen = std::move(c);
  }
  for (int i = 0; !outcome && i < kLastResortAttempts; ++i) {
    std::string c = last_resort_path(fs::path(target_name_)).native();
    if ((outcome = try_place(c))) chosen = std::move(c);
  }
  if (!outcome) outcome = fail(EngineError::io(EEXIST));
  if (!*outcome) {
    const EngineError error = outcome->error();
    discard();
    return fail(error);
  }
  settle();
  placed_ = true;
  target_name_ = std::move(*chosen);
  // The reply names where the file is: a folder moved between the check and the rename
  // took it along.
  if (auto placed = check_placed(); !placed) return fail(placed.error());
  return target();
}

Status StagedFile::check_placed() const {
  if (folder_->check_in_place()) return {};
  const auto now = folder_->entry_now(target_name_, id_);
  if (!now) {
    return fail(EngineError::other(fmt::format(
        "{} was saved, but its folder was moved or renamed while the Download ran, and where the file is now could "
        "not be found",
        path_text(target()))));
  }
  return fail(EngineError::other(fmt::format(
      "{} was saved, but its folder was moved or renamed while the Download ran: the file is now at {}",
      path_text(target()), path_text(*now))));
}

bool StagedFile::keep_without_replacing() {
  if (rule_ == LocalTarget::FreshName) {
    return static_cast<bool>(commit());
  }
  unmark();
  if (folder_->check_in_place() && rename_no_replace(folder_->fd(), name_, target_name_)) {
    settle();
    return true;
  }
  discard();
  return false;
}

void StagedFile::unmark() const {
  // Before the final name: a file under it never looks like a leftover of the program's,
  // even when the program ends between the two.
  const int fd = lock_fd_ >= 0 ? lock_fd_ : fd_;
  if (fd >= 0) clear_scratch_mark(fd);
}

void StagedFile::discard() {
  // Only the file this download made: a name that holds another file by now (the user
  // moved ours aside and put one of theirs there) stays. Ours is held open until it is
  // settled, so its inode cannot have passed to another file.
  if (folder_ && !name_.empty())
    (void)remove_own_file(folder_->fd(), name_, local_scratch_name(target_name_, scratch_token()), id_.dev, id_.ino);
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  settle();
}

}  // namespace porvale::engine

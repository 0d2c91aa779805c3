#include "local_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t kFolderMode = 0777;  // before the process umask
constexpr int kLastResortAttempts = 3;

Result<LocalFolder::Ptr> wrap(int fd, fs::path path, LocalFolder::Ptr parent, std::string name) {
  if (fd < 0) return fail(EngineError::io(errno));
  UniqueFd owned(fd);
  struct stat st{};
  if (::fstat(owned.get(), &st) != 0) return fail(EngineError::io(errno));
  return std::make_shared<LocalFolder>(std::move(owned), std::move(path), std::move(parent), std::move(name),
                                             st.st_dev, st.st_ino);
}

int open_folder_at(int dir, const char* name) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, kFolderFlags | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

EngineError replaced_by_link(const fs::path& path) {
  return EngineError::other(fmt::format(
      "{} was replaced by a link while the Download ran, and nothing is written through a link", path_text(path)));
}

EngineError moved_away(const fs::path& path) {
  return EngineError::other(fmt::format(
      "{} was moved or replaced while the Download ran, so nothing more is written there", path_text(path)));
}

bool is_link_at(int dir, const std::string& name) {
  struct stat st{};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Result<LocalFolder::Ptr> LocalFolder::open_chosen(const fs::path& path, bool create) {
  if (path.native().find('\0') != std::string::npos)
    return fail(EngineError::invalid_path("local path must not contain a NUL character"));
  if (create) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(EngineError::io(ec.value()));
  }
  const fs::path dir = path.empty() ? fs::path(".") : path;
  return wrap(::open(dir.c_str(), kFolderFlags), path, nullptr, {});
}

Result<LocalFolder::Ptr> LocalFolder::open_no_link(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return fail(EngineError::invalid_path("local path must not contain a NUL character"));
  return wrap(::open(path.c_str(), kFolderFlags | O_NOFOLLOW), path, nullptr, {});
}

Result<LocalFolder::Ptr> LocalFolder::open_child(const std::string& name) const {
  if (!is_plain_name(name)) return fail(EngineError::invalid_path(fmt::format("unusable folder name: {}", name)));
  return wrap(open_folder_at(fd(), name.c_str()), path_ / name, shared_from_this(), name);
}

Result<LocalFolder::Ptr> LocalFolder::make_child(const std::string& wanted) const {
  if (!is_plain_name(wanted)) return fail(EngineError::invalid_path(fmt::format("unusable folder name: {}", wanted)));
  if (auto here = check_in_place(); !here) return fail(here.error());
  // mkdirat never reuses an entry, a link included: a taken name moves on to the next.
  const auto try_make = [&](const std::string& name) -> std::optional<Result<Ptr>> {
    if (::mkdirat(fd(), name.c_str(), kFolderMode) != 0) {
      if (errno == EEXIST) return std::nullopt;
      return Result<Ptr>(fail(EngineError::io(errno)));
    }
    auto opened = open_child(name);
    if (!opened && is_link_at(fd(), name)) return Result<Ptr>(fail(replaced_by_link(path_ / name)));
    return opened;
  };
  if (auto made = try_make(wanted)) return std::move(*made);
  for (int n = 2; n <= 999; ++n) {
    if (auto made = try_make(candidate_path(fs::path(wanted), n).native())) return std::move(*made);
  }
  for (int i = 0; i < kLastResortAttempts; ++i) {
    if (auto made = try_make(last_resort_path(fs::path(wanted)).native())) return std::move(*made);
  }
  return fail(EngineError::io(EEXIST));
}

Status LocalFolder::check_in_place() const {
  for (const LocalFolder* folder = this; folder->parent_; folder = folder->parent_.get()) {
    struct stat st{};
    const int parent = folder->parent_->fd();
    if (::fstatat(parent, folder->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(moved_away(folder->path_));
    if (S_ISLNK(st.st_mode)) return fail(replaced_by_link(folder->path_));
    if (st.st_dev != folder->dev_ || st.st_ino != folder->ino_) return fail(moved_away(folder->path_));
  }
  return {};
}

Result<std::vector<std::string>> LocalFolder::entry_names() const {
  const int listed = ::openat(fd(), ".", kFolderFlags);
  if (listed < 0) return fail(EngineError::io(errno));
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    const int err = errno;
    ::close(listed);
    return fail(EngineError::io(err));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return fail(EngineError::io(err));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

}  // namespace porvale::engine

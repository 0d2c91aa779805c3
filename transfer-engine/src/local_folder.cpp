#include "local_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t kFolderMode = 0777;  // before the process umask
constexpr int kLastResortAttempts = 3;

FolderIdentity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

int open_folder_at(int dir, const char* name) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, kFolderFlags | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

EngineError replaced_by_link(const fs::path& path, bool reading = false) {
  if (reading) {
    return EngineError::invalid_path(fmt::format(
        "{} became a link while the Upload ran, and a link is not followed: what it points at may sit outside the "
        "folder you dropped",
        path_text(path)));
  }
  return EngineError::other(fmt::format(
      "{} was replaced by a link while the Download ran, and nothing is written through a link", path_text(path)));
}

EngineError moved_away(const fs::path& path, bool reading = false) {
  if (reading) {
    return EngineError::other(fmt::format(
        "{} was moved or replaced while the Upload ran, so nothing more of it is sent", path_text(path)));
  }
  return EngineError::other(fmt::format(
      "{} was moved or replaced while the Download ran, so nothing more is written there", path_text(path)));
}

// The folder the user chose, moved or renamed: the path no longer leads to it.
EngineError start_moved(const fs::path& path) {
  return EngineError::other(fmt::format(
      "{} was moved or renamed while the Download ran, so nothing more is saved there", path_text(path)));
}

// A folder of a tree being read that is no longer where the walk found it, nor anywhere
// else in its folder: skipped as a file that vanished is.
EngineError gone_while_read(const fs::path& path) {
  return EngineError::Io{ENOENT, fmt::format("{} was moved away or removed while the Upload ran", path_text(path))};
}

// The entry of the folder `dir` that is the folder `id`, when there is one: a folder
// renamed within its folder keeps its device and inode.
std::optional<std::string> entry_with_identity(int dir, FolderIdentity id) {
  const int listed = ::openat(dir, ".", kFolderFlags);
  if (listed < 0) return std::nullopt;
  DIR* stream = ::fdopendir(listed);
  if (stream == nullptr) {
    ::close(listed);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && identity_of(st) == id) {
      found = std::string(name);
      break;
    }
  }
  ::closedir(stream);
  return found;
}

// Whether the entry `name` of `dir` is the folder `id` itself (not a link to it).
bool is_folder_at(int dir, const std::string& name, FolderIdentity id) {
  struct stat st{};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && identity_of(st) == id;
}

// In a tree being read, the name under which `level` is in `dir` now: its own, or the one
// it was renamed to (remembered for the rest of the walk). False when it is in neither.
bool find_again(int dir, const LocalFolder::Level& level) {
  if (is_folder_at(dir, level.name, level.id)) return true;
  auto renamed = entry_with_identity(dir, level.id);
  if (!renamed) return false;
  level.name = std::move(*renamed);
  return true;
}

bool is_link_at(int dir, const std::string& name) {
  struct stat st{};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

Result<LocalFolder::Ptr> open_start(int fd, const fs::path& path, bool reading) {
  if (fd < 0) return fail(EngineError::io(errno));
  const fs::path at = path.empty() ? fs::path(".") : path;
  UniqueFd owned(fd);
  struct stat st{};
  if (::fstat(owned.get(), &st) != 0) return fail(EngineError::io(errno));
  const int dup = ::fcntl(owned.get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return fail(EngineError::io(errno));
  auto start = std::make_shared<LocalFolder::Start>(LocalFolder::Start{std::move(owned), at, identity_of(st), reading});
  return std::make_shared<const LocalFolder>(UniqueFd(dup), path, LocalFolder::Place{std::move(start), nullptr});
}

// The levels from the start down to `level`, the start's own entry first.
std::vector<const LocalFolder::Level*> chain_of(const LocalFolder::Level* level) {
  std::vector<const LocalFolder::Level*> chain;
  for (; level != nullptr; level = level->parent.get()) chain.push_back(level);
  return {chain.rbegin(), chain.rend()};
}

fs::path path_down_to(const LocalFolder::Start& start, const std::vector<const LocalFolder::Level*>& chain,
                      std::size_t last) {
  fs::path path = start.path;
  for (std::size_t i = 0; i <= last && i < chain.size(); ++i) path /= chain[i]->name;
  return path;
}

// The last folder of `chain` opened from the start by its names with calls that refuse a
// link anywhere on the way (one call per stretch of names that fits in PATH_MAX, each from
// the folder the one before reached, so a check costs a few calls however deep the
// folder), when it is still the folder it was; none when that cannot be told this way (a
// link or a missing name on the way, a kernel without the call), and the folder-by-folder
// walk decides.
UniqueFd open_beneath(const LocalFolder::Start& start, const std::vector<const LocalFolder::Level*>& chain,
                      int flags) {
  UniqueFd reached;
  int from = start.fd.get();
  for (std::size_t i = 0; i < chain.size();) {
    std::string relative;
    std::size_t next = i;
    for (; next < chain.size(); ++next) {
      const std::string& name = chain[next]->name;
      if (relative.size() + name.size() + (relative.empty() ? 0 : 1) >= PATH_MAX) break;
      if (!relative.empty()) relative += '/';
      relative += name;
    }
    if (next == i) return {};
    open_how how{};
    const int stretch_flags = next == chain.size() ? flags : O_PATH;
    how.flags = static_cast<std::uint64_t>(stretch_flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    long fd = -1;
    do {
      fd = ::syscall(SYS_openat2, from, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    reached = UniqueFd(static_cast<int>(fd));
    from = reached.get();
    i = next;
  }
  struct stat st{};
  if (!reached || ::fstat(reached.get(), &st) != 0 || identity_of(st) != chain.back()->id) return {};
  return reached;
}

// Opens each folder of `chain` from the start by its name, never through a link, each
// checked to be the folder it was when first opened. Gives the last one's descriptor.
Result<UniqueFd> descend(const LocalFolder::Start& start, const std::vector<const LocalFolder::Level*>& chain,
                         int flags = O_RDONLY) {
  if (chain.empty()) return UniqueFd{};
  // A folder has one place in the tree: reached by its names without a link, it is there.
  if (UniqueFd fast = open_beneath(start, chain, flags)) return fast;
  UniqueFd current;
  int dir = start.fd.get();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const LocalFolder::Level& level = *chain[i];
    if (start.reading && !find_again(dir, level)) {
      if (is_link_at(dir, level.name)) return fail(replaced_by_link(path_down_to(start, chain, i), true));
      return fail(gone_while_read(path_down_to(start, chain, i)));
    }
    struct stat st{};
    if (::fstatat(dir, level.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(moved_away(path_down_to(start, chain, i), start.reading));
    }
    if (S_ISLNK(st.st_mode)) return fail(replaced_by_link(path_down_to(start, chain, i), start.reading));
    if (identity_of(st) != level.id) return fail(moved_away(path_down_to(start, chain, i), start.reading));
    UniqueFd next(open_folder_at(dir, level.name.c_str()));
    if (!next) {
      if (errno == ELOOP || errno == ENOTDIR) return fail(replaced_by_link(path_down_to(start, chain, i), start.reading));
      return fail(EngineError::io(errno));
    }
    if (::fstat(next.get(), &st) != 0) return fail(EngineError::io(errno));
    if (identity_of(st) != level.id) return fail(moved_away(path_down_to(start, chain, i), start.reading));
    current = std::move(next);
    dir = current.get();
  }
  return current;
}

bool at_path(const fs::path& path, FolderIdentity id) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && identity_of(st) == id;
}

// Where the open folder `fd` is now, as the kernel names it, when that name leads to it.
std::optional<fs::path> now_at(int fd, FolderIdentity id) {
  char buffer[PATH_MAX + 1];
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
  if (n <= 0) return std::nullopt;
  const fs::path path(std::string(buffer, static_cast<std::size_t>(n)));
  if (!path.is_absolute() || !at_path(path, id)) return std::nullopt;  // removed, or out of sight
  return path;
}

}  // namespace

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Status LocalFolder::Place::check() const {
  if (!at_path(start->path, start->id)) return fail(start_moved(start->path));
  auto reached = descend(*start, chain_of(level.get()), O_PATH);
  if (!reached) return fail(reached.error());
  return {};
}

fs::path LocalFolder::Place::path() const {
  const auto chain = chain_of(level.get());
  return path_down_to(*start, chain, chain.size());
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
  return open_start(::open(dir.c_str(), kFolderFlags), path, /*reading=*/false);
}

Result<LocalFolder::Ptr> LocalFolder::open_no_link(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return fail(EngineError::invalid_path("local path must not contain a NUL character"));
  return open_start(::open(path.c_str(), kFolderFlags | O_NOFOLLOW), path, /*reading=*/true);
}

Result<LocalFolder::Ptr> LocalFolder::reopen(const Place& place, const Ptr& near) {
  if (near && near->place_.start == place.start && near->place_.level == place.level) return near;
  if (!place.level) {
    UniqueFd dup(::fcntl(place.start->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dup) return fail(EngineError::io(errno));
    return std::make_shared<const LocalFolder>(std::move(dup), place.start->path, place);
  }
  auto fd = descend(*place.start, chain_of(place.level.get()));
  if (!fd) return fail(fd.error());
  return std::make_shared<const LocalFolder>(std::move(*fd), place.path(), place);
}

Result<LocalFolder::Ptr> LocalFolder::open_child(const std::string& name) const { return open_entry(name, false); }

Result<LocalFolder::Ptr> LocalFolder::open_entry(const std::string& name, bool made) const {
  if (!is_plain_name(name)) return fail(EngineError::invalid_path(fmt::format("unusable folder name: {}", name)));
  UniqueFd fd(open_folder_at(fd_.get(), name.c_str()));
  if (!fd) return fail(EngineError::io(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(EngineError::io(errno));
  auto level = std::make_shared<const Level>(Level{place_.level, name, identity_of(st)});
  return std::make_shared<const LocalFolder>(std::move(fd), path_ / name, Place{place_.start, std::move(level)}, made);
}

Result<LocalFolder::Ptr> LocalFolder::open_child_as(const std::string& name, FolderIdentity id) const {
  if (!is_plain_name(name)) return fail(EngineError::invalid_path(fmt::format("unusable folder name: {}", name)));
  Level level{place_.level, name, id};
  if (!find_again(fd(), level)) {
    if (is_link_at(fd(), name)) return fail(replaced_by_link(path_ / name, place_.start->reading));
    return fail(gone_while_read(path_ / name));
  }
  UniqueFd opened(open_folder_at(fd(), level.name.c_str()));
  struct stat st{};
  if (!opened || ::fstat(opened.get(), &st) != 0 || identity_of(st) != id) {
    // Renamed or swapped again between the look and the open.
    if (!opened && (errno == ELOOP || errno == ENOTDIR)) {
      return fail(replaced_by_link(path_ / level.name, place_.start->reading));
    }
    return fail(gone_while_read(path_ / level.name));
  }
  fs::path path = path_ / level.name;
  auto kept = std::make_shared<const Level>(std::move(level));
  return std::make_shared<const LocalFolder>(std::move(opened), std::move(path), Place{place_.start, std::move(kept)});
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
    auto opened = open_entry(name, /*made=*/true);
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

bool LocalFolder::start_in_place() const { return at_path(place_.start->path, place_.start->id); }

std::optional<fs::path> LocalFolder::start_now() const { return now_at(place_.start->fd.get(), place_.start->id); }

std::optional<fs::path> LocalFolder::now() const {
  struct stat st{};
  if (::fstat(fd(), &st) != 0) return std::nullopt;
  return now_at(fd(), identity_of(st));
}

std::optional<fs::path> LocalFolder::entry_now(const std::string& name, FolderIdentity entry) const {
  struct stat st{};
  if (::fstat(fd(), &st) != 0) return std::nullopt;
  auto folder = now_at(fd(), identity_of(st));
  if (!folder || !at_path(*folder / name, entry)) return std::nullopt;
  return *folder / name;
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

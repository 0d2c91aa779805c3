#include "window/collector_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "porvale/engine/local_files.hpp"
#include "window/web-process/page_collector.hpp"

namespace porvale::app::shell::gtk {

namespace {

namespace fs = std::filesystem;
using engine::UniqueFd;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Why an entry may have been put or changed by someone other than root and the user.
std::optional<std::string> not_own(const struct stat& st, uid_t user) {
  if (S_ISLNK(st.st_mode)) return std::string("is a link");
  if (st.st_uid != 0 && st.st_uid != user) return fmt::format("belongs to another user (uid {})", st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string("may be changed by other users");
  return std::nullopt;
}

// Others may add entries to a folder such as /tmp, but never rename or remove the ones
// they do not own.
bool sticky_and_roots(const struct stat& st) { return (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0; }

// Every entry of the module's folder: WebKit loads each module it finds there.
std::optional<std::string> foreign_entry(int folder, const fs::path& path, const std::string& module, uid_t user) {
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return fmt::format("{} cannot be read: {}", path.string(), errno_text(errno));
  std::optional<std::string> fault;
  bool found = false;
  while (!fault) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) fault = fmt::format("{} cannot be read: {}", path.string(), errno_text(errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      fault = fmt::format("{} cannot be read: {}", (path / name).string(), errno_text(errno));
    } else if (auto why = not_own(st, user)) {
      fault = fmt::format("{} {}", (path / name).string(), *why);
    } else if (name == module) {
      found = S_ISREG(st.st_mode);
      if (!found) fault = fmt::format("{} is not a file", (path / name).string());
    }
  }
  ::closedir(listing);
  if (!fault && !found) fault = fmt::format("{} is not there", (path / module).string());
  return fault;
}

}  // namespace

tl::expected<fs::path, std::string> checked_module_folder(const fs::path& folder, const std::string& module,
                                                          uid_t user) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return tl::unexpected(fmt::format("{}: {}", folder.string(), errno_text(errno)));
  const fs::path real = resolved;
  std::free(resolved);

  // Down from the root one folder at a time, never through a link: the path was resolved
  // above, so a link met now is one put there since.
  fs::path at = "/";
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return tl::unexpected(fmt::format("/ cannot be opened: {}", errno_text(errno)));
  struct stat st {};
  if (::fstat(current.get(), &st) != 0) return tl::unexpected(fmt::format("/: {}", errno_text(errno)));
  for (const auto& name : real.relative_path()) {
    // What is in a folder only its owner and root may change, or in a sticky folder of root's
    // whose entries stay their owners'; either way the entry itself is checked next.
    if (auto why = not_own(st, user); why && !sticky_and_roots(st)) {
      return tl::unexpected(fmt::format("{} {}", at.string(), *why));
    }
    at /= name;
    UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      const int error = errno;
      if (error == ELOOP) return tl::unexpected(fmt::format("{} is a link", at.string()));
      return tl::unexpected(fmt::format("{}: {}", at.string(), errno_text(error)));
    }
    if (::fstat(next.get(), &st) != 0) return tl::unexpected(fmt::format("{}: {}", at.string(), errno_text(errno)));
    current = std::move(next);
  }
  // The module's folder itself: nobody else may add to it, sticky or not.
  if (auto why = not_own(st, user)) return tl::unexpected(fmt::format("{} {}", at.string(), *why));
  if (auto why = foreign_entry(current.get(), at, module, user)) return tl::unexpected(std::move(*why));
  return real;
}

fs::path collector_folder_beside_program() {
  std::error_code failed;
  const auto program = fs::read_symlink("/proc/self/exe", failed);
  if (failed) return {};
  return (program.parent_path() / kWebProcessDir).lexically_normal();
}

}  // namespace porvale::app::shell::gtk

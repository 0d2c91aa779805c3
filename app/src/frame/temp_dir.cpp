/*
 * Picks the temporary folder from two environment values, taking the first that is set and not
 * empty. Only when both are missing does it touch the file system, making or checking a folder
 * named after the user id. Errors come back as a result, not as an exception.
 */
#include "frame/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace porvale::app::frame {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The per-user folder under `base`: made 0700 when missing; refused unless it is a real
// folder (not a link) owned by `uid`; group and other access taken away when present.
engine::Result<std::filesystem::path> private_folder(const std::filesystem::path& base, uid_t uid) {
  const auto dir = base / fmt::format("porvale-{}", uid);
  // EEXIST is not a failure here: the checks below decide whether the folder found may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return engine::fail(engine::EngineError::io(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return engine::fail(engine::EngineError::io(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid) {
    return engine::fail(engine::EngineError::other(
        fmt::format("The temporary folder {} does not belong to this user", dir.string())));
  }
  // An existing folder with mode 0755 leaves 055 under the mask, so it is set to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return engine::fail(engine::EngineError::io(errno));
  return dir;
}

}  // namespace

engine::Result<std::filesystem::path> temp_dir_from(const std::optional<std::string>& tmpdir,
                                                    const std::optional<std::string>& runtime_dir, uid_t uid,
                                                    const std::filesystem::path& base) {
  if (tmpdir && !tmpdir->empty()) return std::filesystem::path(*tmpdir);
  if (runtime_dir && !runtime_dir->empty()) return std::filesystem::path(*runtime_dir);
  return private_folder(base, uid);
}

engine::Result<std::filesystem::path> temp_dir() {
  // The effective user id is also the owner that mkdir gives a new folder, so the owner check
  // matches.
  return temp_dir_from(env("TMPDIR"), env("XDG_RUNTIME_DIR"), ::geteuid());
}

}  // namespace porvale::app::frame

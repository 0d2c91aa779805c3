#include "own_file_removal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "porvale/engine/local_files.hpp"
#include "scratch_mark.hpp"

namespace porvale::engine {
namespace {

bool names_file(int dir, const char* name, dev_t dev, ino_t ino) {
  struct stat st{};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// The entry `name` of `dir`, opened to be looked at (closed however the removal ends).
UniqueFd open_entry(int dir, const std::string& name) {
  return UniqueFd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Whether `opened` is the regular file `dev`/`ino` and carries the program's mark.
bool is_marked_file(const UniqueFd& opened, dev_t dev, ino_t ino) {
  struct stat st{};
  return opened && ::fstat(opened.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev &&
         st.st_ino == ino && scratch_mark_of(opened.get()) == ScratchMark::Own;
}

// The entry moved to `aside` was not the program's: back under `name`, else visible.
void give_back(int dir, const std::string& aside, const std::string& name) {
  if (::renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0 || errno != EEXIST) return;
  const std::string visible = aside.substr(std::min(aside.find_first_not_of('.'), aside.size()));
  if (!visible.empty()) (void)::renameat2(dir, aside.c_str(), dir, visible.c_str(), RENAME_NOREPLACE);
}

}  // namespace

bool remove_own_file(int dir, const std::string& name, const std::string& aside, dev_t dev, ino_t ino) {
  if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;  // gone, or not ours to move
    return names_file(dir, name.c_str(), dev, ino) && ::unlinkat(dir, name.c_str(), 0) == 0;
  }
  // Nobody else uses the private name: what it holds now is what stood under `name`.
  if (names_file(dir, aside.c_str(), dev, ino)) return ::unlinkat(dir, aside.c_str(), 0) == 0;
  // Someone else's entry: its name back. When the name was taken again meanwhile, the entry
  // stays under the private name rather than replace what took it.
  (void)::renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
  return false;
}

LeftoverRemoval remove_leftover(int dir, const std::string& name, const std::string& aside) {
  const UniqueFd first = open_entry(dir, name);
  if (!first) return errno == ENOENT ? LeftoverRemoval::Removed : LeftoverRemoval::Kept;
  struct stat st{};
  if (::fstat(first.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LeftoverRemoval::Kept;
  // The lock stays taken until the end: no download can hold this file meanwhile.
  if (::flock(first.get(), LOCK_EX | LOCK_NB) != 0) return LeftoverRemoval::Held;
  // A file without the mark is not even moved: it cannot be shown to be the program's.
  if (scratch_mark_of(first.get()) != ScratchMark::Own) return LeftoverRemoval::Kept;
  if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) != 0)
    return errno == ENOENT ? LeftoverRemoval::Removed : LeftoverRemoval::Kept;
  // What stood under `name` at the move is under `aside` now, where nobody else looks;
  // another program may have put anything there between the check above and the move.
  const UniqueFd moved = open_entry(dir, aside);
  if (is_marked_file(moved, st.st_dev, st.st_ino) && ::unlinkat(dir, aside.c_str(), 0) == 0)
    return LeftoverRemoval::Removed;
  give_back(dir, aside, name);
  return LeftoverRemoval::Kept;
}

}  // namespace porvale::engine

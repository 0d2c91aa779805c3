#include "own_file_removal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace porvale::engine {
namespace {

bool names_file(int dir, const char* name, dev_t dev, ino_t ino) {
  struct stat st{};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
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

}  // namespace porvale::engine

// The mark a download's local scratch file carries from the moment it is made: an extended
// attribute holding the number of the file's own inode, written by this program only, and
// only on the files it makes. The sweep of a dead run's leftovers removes nothing that does
// not carry it, so whatever another program put under a leftover's name stays: a user's
// file has no mark, and a copy of a leftover that took its attributes along (cp -a) names
// another inode. A file system that cannot hold extended attributes says so, and its
// leftovers are then never swept.
#pragma once

#include <sys/types.h>

#include <string>

namespace porvale::engine {

enum class ScratchMark {
  Own,          // the mark of this very file
  Missing,      // none, or one that names another file
  Unsupported,  // the file system holds no such attributes
};

// Creates the file `name` in `dir` (`mode` before the umask), locked (flock) and marked:
// before it has a name where the file system makes unnamed files, else right after, the
// lock first, so that a sweep finding it in between sees it held. The descriptor, or -1
// with errno (EEXIST: the name is taken). A file that cannot be marked is made unmarked.
int create_marked_file(int dir, const std::string& name, mode_t mode);
// What the open file carries.
[[nodiscard]] ScratchMark scratch_mark_of(int fd);
// Takes the mark off (a file about to take its final name); errors are ignored.
void clear_scratch_mark(int fd);

}  // namespace porvale::engine

// Removing a file of the program's own by its name, when another program may swap names
// in that folder meanwhile. A check of the name's device and inode followed by an unlink of
// the name leaves a gap in which a rename (an exchange of two names, say) can put a user's
// file under it, and the unlink then removes theirs. Here the name is first moved to a
// fresh private name without replacing anything there; what that private name then holds
// is checked, and only the program's own file is removed: anything else is given its
// name back.
#pragma once

#include <sys/types.h>

#include <string>

namespace porvale::engine {

// Removes the entry `name` of the open folder `dir` when it is the file of device `dev`
// and inode `ino` (held open by the caller, so its inode cannot pass to another file),
// going through the unused name `aside`. True when that file was removed. A file system
// that cannot rename without replacing falls back to the check and the unlink.
bool remove_own_file(int dir, const std::string& name, const std::string& aside, dev_t dev, ino_t ino);

// What became of a dead run's leftover.
enum class LeftoverRemoval {
  Removed,  // it was the program's own, and is gone (or was gone already)
  Held,     // a download that runs holds it: it stays, to be looked at again
  Kept,     // not proven the program's own (no mark, or a file system that holds none)
};

// Removes the entry `name` of `dir`, a scratch name no download of this run holds, when the
// file under it carries the program's mark and nobody holds its lock; the mark is checked
// again on the file once it is under the unused private name `aside` (what stood under
// `name` by the move). Anything else gets `name` back, or, when that was taken meanwhile,
// stays under `aside` without its leading dots, visible to the user. A file system that
// cannot rename without replacing keeps every leftover.
LeftoverRemoval remove_leftover(int dir, const std::string& name, const std::string& aside);

}  // namespace porvale::engine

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

}  // namespace porvale::engine

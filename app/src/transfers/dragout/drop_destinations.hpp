// Where each Object of a drop goes when the drop target chooses one place for the whole
// drag (the X direct-save protocol names a single file): the first Object goes exactly
// where the target said, every further one beside it under its own promised name. Those
// further names were never shown to the user, so they never take the place of something
// already in the folder (or of an earlier Object of the same drop): a taken name gets a
// space and the next free number.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace porvale::app::transfers::dragout {

// One path per item, in item order. `chosen` empty (the target gave no local path): every
// path is empty.
[[nodiscard]] std::vector<std::string> drop_destinations(const std::string& chosen, const std::vector<shell::DragItem>& items);

}  // namespace porvale::app::transfers::dragout

// The transfers as a part of the program: the running transfers' registry, the transfer,
// local-folder, question and drag-out commands, and the stop of every transfer at exit.
#pragma once

#include "frame/subsystem.hpp"

namespace porvale::app::transfers {

[[nodiscard]] frame::Subsystem transfers_subsystem();

}  // namespace porvale::app::transfers

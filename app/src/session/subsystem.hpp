// The device session as a part of the program: its managed values (slot, ejected flag,
// connects in flight), its twelve commands, the probe and hotplug watch it starts, and the
// session it closes at exit.
#pragma once

#include "frame/subsystem.hpp"

namespace porvale::app::session {

[[nodiscard]] frame::Subsystem session_subsystem();

}  // namespace porvale::app::session

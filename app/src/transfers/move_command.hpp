// A move between the device and the computer as a transfer command runs it: the engine's
// move on the session's device, its progress handed to the page before the answer, and a
// failure's text followed by the engine's word on what was kept and where.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "session/session.hpp"
#include "transfers/running/transfer_channels.hpp"
#include "porvale/engine/cross_move.hpp"

namespace porvale::app::transfers {

[[nodiscard]] tl::expected<engine::MovedFile, std::string> run_cross_move(const frame::AppHandle& app, session::SessionSlot& slot,
                                                                          session::SessionHandle session,
                                                                          engine::CrossMoveArgs move,
                                                                          const ForwardDrain& progress_drain);

}  // namespace porvale::app::transfers

/*
 * Runs the engine's move on the session's device, waits for the progress drain, then turns the
 * outcome into the answer through session::wire.
 */
#include "transfers/move_command.hpp"

#include <fmt/format.h>

namespace porvale::app::transfers {

tl::expected<engine::MovedFile, std::string> run_cross_move(const frame::AppHandle& app, session::SessionSlot& slot,
                                                            session::SessionHandle session, engine::CrossMoveArgs move,
                                                            const ForwardDrain& progress_drain) {
  std::string remains;
  // The engine fills this local through the pointer, so it has to outlive the run_on call.
  move.remains = &remains;
  auto attempt = session::run_on(std::move(session.device), [&](const engine::Device& d) {
    return engine::cross_move_file(d, std::move(move));
  });
  progress_drain.wait();
  auto moved = session::wire(app, slot, session.epoch, std::move(attempt));
  // Without such a text the wired error goes back unchanged.
  if (!moved && !remains.empty()) return tl::unexpected(fmt::format("{}. {}", moved.error(), remains));
  return moved;
}

}  // namespace porvale::app::transfers

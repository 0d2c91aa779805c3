// Starting a drag of Device Objects out of the window: the hand-over to the main thread
// and, there, the drag session that carries one file promise per Object. Nothing is
// downloaded here; each promise is written later, on the drag-out queue, when the drop
// target asks for it.
#pragma once

#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "porvale/engine/channel.hpp"
#include "transfers/running/transfer_args.hpp"
#include "frame/application.hpp"

namespace porvale::app::transfers::dragout {

inline constexpr std::string_view kNothingToDrag = "There is nothing to drag.";
inline constexpr std::string_view kMainThreadUnreachable = "Could not reach the main thread: {}";
inline constexpr std::string_view kMainThreadSilent = "The main thread did not answer.";
inline constexpr std::string_view kNotOnMainThread = "Not on the main thread.";

using DragStatus = tl::expected<void, std::string>;

// Hands the Objects to the main thread, which begins the drag, and waits for its answer
// with no time limit. On the main thread the hand-over runs at once.
[[nodiscard]] DragStatus run_drag_on_main_thread(const frame::AppHandle& app, std::vector<DragObject> objects);

// Main thread: makes one promise per Object (in list order) and asks the window shell to
// begin the drag with them. `objects` holds at least one Object.
[[nodiscard]] DragStatus begin_drag_session(const frame::AppHandle& app, std::vector<DragObject> objects);

// The job run once by the main thread: begins the drag and sends the outcome on `reply`
// (a reply nobody waits for any more is dropped).
void begin_drag_session_task(const frame::AppHandle& app, std::vector<DragObject> objects,
                             const engine::Sender<DragStatus>& reply);

}  // namespace porvale::app::transfers::dragout

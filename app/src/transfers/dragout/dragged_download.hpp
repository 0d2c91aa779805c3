// The download behind one dropped Object: a file to exactly the promised path, or a folder
// with everything below it into a new local folder named after the promised name. It runs
// on a Device handle of its own, registered for "cancel_transfer", with progress as
// "transfer:progress" and one "transfer:dragged-file" per file written; and it first makes
// sure the drag still refers to the Device session in which it was started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "transfers/running/transfer_args.hpp"
#include "frame/application.hpp"

namespace porvale::app::transfers::dragout {

inline constexpr std::string_view kDragReconnected =
    "The Device reconnected after this drag started, so what it points at can no longer be trusted. Drag it again.";
inline constexpr std::string_view kDropHasNoFolder = "The drop destination has no folder.";
inline constexpr std::string_view kDropHasNoName = "The drop destination has no name.";

// The number of Objects the Device would not describe (always 0 for a file), or the text
// of the failure. Blocks until the download has ended; not for a thread of the task pool,
// whose tasks forward its events.
[[nodiscard]] tl::expected<std::uint64_t, std::string> dragged_download(const frame::AppHandle& app, const DragObject& object,
                                                                        const std::string& dest_path);

}  // namespace porvale::app::transfers::dragout

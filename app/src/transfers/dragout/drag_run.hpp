// The record the page gets around each dropped Object's download: one "dragout:run" event
// with `running` true before the download starts and one with `running` false after it
// ends, carrying the failure text or a note about Objects the Device would not describe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace porvale::app::transfers::dragout {

inline constexpr std::string_view kDragRunEvent = "dragout:run";
inline constexpr std::string_view kDraggedFileEvent = "transfer:dragged-file";

struct DragRun {
  std::uint64_t transfer_id = 0;
  std::string name;  // the Object's name as the page sent it
  bool running = false;
  std::optional<std::string> error;
  std::optional<std::string> note;
  friend bool operator==(const DragRun&, const DragRun&) = default;
};

// {"transfer_id", "name", "running", "error", "note"} in this order; absent texts are null.
[[nodiscard]] shell::Json to_json(const DragRun& run);

// "arrived without {n} Object(s): the Device would not describe them" when n > 0, else none.
[[nodiscard]] std::optional<std::string> undescribed_note(std::uint64_t n);

}  // namespace porvale::app::transfers::dragout

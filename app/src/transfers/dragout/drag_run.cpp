/*
 * Builds the page's JSON record of a DragRun and words the note for Objects left undescribed.
 */
#include "transfers/dragout/drag_run.hpp"

#include <fmt/format.h>

namespace porvale::app::transfers::dragout {

namespace {
// Both branches build a Json because a string and nullptr share no type for the conditional.
shell::Json text_or_null(const std::optional<std::string>& text) { return text ? shell::Json(*text) : shell::Json(nullptr); }
}  // namespace

shell::Json to_json(const DragRun& run) {
  shell::Json j = shell::Json::object();
  j["transfer_id"] = run.transfer_id;
  j["name"] = run.name;
  j["running"] = run.running;
  j["error"] = text_or_null(run.error);
  j["note"] = text_or_null(run.note);
  return j;
}

std::optional<std::string> undescribed_note(std::uint64_t n) {
  // Zero gives no note, which to_json writes as null.
  if (n == 0) return std::nullopt;
  return fmt::format("arrived without {} Object(s): the Device would not describe them", n);
}

}  // namespace porvale::app::transfers::dragout

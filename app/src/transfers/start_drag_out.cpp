// "start_drag_out": stamps every dragged Object with the current session epoch, so that a
// promise written after the Device reconnected can be refused, then has the main thread
// begin the drag and answers once it has begun.
#include "session/object_handles.hpp"
#include "transfers/dragout/drag_session.hpp"
#include "transfers/commands.hpp"
#include "transfers/running/transfer_args.hpp"

namespace porvale::app::transfers {

shell::CommandResult start_drag_out(const frame::AppHandle& app, const shell::Json& objects_json, std::shared_ptr<frame::SessionEpoch> epoch) {
  auto objects = read_drag_objects(objects_json);
  if (!objects) return tl::unexpected(frame::invalid_args_text("objects", "start_drag_out", objects.error()));
  for (const auto& object : *objects)
    if (auto one = session::one_object(object.object_handle); !one) return tl::unexpected(std::move(one.error()));
  const std::uint64_t current = epoch->value.load();
  for (auto& object : *objects) object.epoch = current;
  auto begun = dragout::run_drag_on_main_thread(app, std::move(*objects));
  if (!begun) return tl::unexpected(std::move(begun.error()));
  return shell::Json(nullptr);
}

}  // namespace porvale::app::transfers

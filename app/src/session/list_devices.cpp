// "list_devices": the MTP devices attached right now, before any session is opened. It
// enumerates the bus and never uses the open session, so it runs on the local lane and
// answers while a frozen phone holds the device commands.
#include "session/commands.hpp"
#include "porvale/engine/records_json.hpp"

namespace porvale::app::session {

shell::CommandResult list_devices(const frame::AppHandle& app) {
  auto listed = engine::Device::list_devices(app.env());
  if (!listed) return tl::unexpected(listed.error().display());
  return engine::to_json(*listed);
}

}  // namespace porvale::app::session

// "folder_size": the bytes and the number of files below one folder, at any depth,
// measured afresh on every call.
#include <fmt/format.h>

#include "session/commands.hpp"
#include "session/object_handles.hpp"
#include "session/session.hpp"

namespace porvale::app::session {

shell::CommandResult folder_size(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle) {
  auto session = current_device(*state);
  if (!session) return tl::unexpected(session.error());
  auto object = one_object(object_handle);
  if (!object) return tl::unexpected(std::move(object.error()));
  engine::Clock& clock = *app.env().clock;
  const engine::TimePoint start = clock.now();
  // The handle is moved into the work rather than kept here, so that a close triggered by a
  // transport failure in `wire` does not count this command as still holding the Device.
  auto measured =
      run_on(std::move(session->device), [&](const engine::Device& d) { return d.folder_size(storage_id, *object); });
  // Only `device` was moved out, so the epoch is still readable; it ties a failure to the session
  // this command began with, not one opened meanwhile.
  auto size = wire(app, *state, session->epoch, std::move(measured));
  if (!size) return tl::unexpected(size.error());
  engine::log(app.env().log(), engine::Level::Debug, kSessionTarget,
              fmt::format("measured folder: {} bytes across {} files in {}ms", size->bytes, size->files,
                          engine::whole_ms(clock.now() - start)));
  // Bytes come first: three files of 100 bytes each give [300, 3].
  return shell::Json::array({size->bytes, size->files});
}

}  // namespace porvale::app::session

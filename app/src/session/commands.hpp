// The device session's command handlers, run once the dispatcher has read a call's
// injected values and arguments; each returns the command's JSON result or the text that
// rejects the call. And the session's two long-lived device tasks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "frame/application.hpp"
#include "session/session_state.hpp"

namespace porvale::app::session {

using Slot = std::shared_ptr<SessionSlot>;

// Device session.
shell::CommandResult list_devices(const frame::AppHandle& app);
// `asked`: the call's number in the order calls were asked for (AppHandle::number_call).
// An eject holds over every connect asked for before it, and leaves alone a session that a
// connect asked for after it has opened.
shell::CommandResult connect_device(const frame::AppHandle& app, Slot state, std::shared_ptr<EjectedFlag> ejected,
                             std::shared_ptr<frame::SessionEpoch> epoch, std::shared_ptr<Connecting> connecting,
                             std::uint64_t asked);
shell::CommandResult eject_device(const frame::AppHandle& app, Slot state, std::shared_ptr<EjectedFlag> ejected,
                                  std::uint64_t asked);

// Browsing and objects.
shell::CommandResult list_storages(const frame::AppHandle& app, Slot state);
shell::CommandResult walk(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::optional<std::uint64_t> parent_handle);
shell::CommandResult walk_streaming(const frame::AppHandle& app, Slot state, std::string tab_id, std::uint64_t storage_id,
                             std::optional<std::uint64_t> parent_handle);
shell::CommandResult folder_size(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle);
shell::CommandResult thumbnail(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle);
shell::CommandResult create_folder(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::string name,
                            std::optional<std::uint64_t> parent_handle);
shell::CommandResult delete_object(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle);
shell::CommandResult rename_object(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle,
                            std::string new_name);
shell::CommandResult move_objects(const frame::AppHandle& app, Slot state, std::uint64_t storage_id,
                           std::vector<std::uint64_t> object_handles, std::uint64_t dest_storage_id,
                           std::optional<std::uint64_t> dest_parent_handle);

// The two long-lived device tasks that the setup step starts; they return when `stop` is
// requested (at the end of the process, or of a test).
void device_probe_task(frame::AppHandle app, std::stop_token stop);
void hotplug_watch_task(frame::AppHandle app, std::stop_token stop);

}  // namespace porvale::app::session

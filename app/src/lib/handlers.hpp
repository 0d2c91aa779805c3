// The command handlers the dispatcher runs once it has read a call's injected values and
// arguments. Each returns the command's JSON result or the text that rejects the call.
// The session, browsing, transfer and drag-out handlers are defined by their own modules.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "lib/active_transfers.hpp"
#include "lib/managed_state.hpp"
#include "shell/application.hpp"

namespace porvale::app {

using Slot = std::shared_ptr<SessionSlot>;
using Active = std::shared_ptr<ActiveTransfers>;

// Device session.
CommandResult list_devices(const AppHandle& app);
CommandResult connect_device(const AppHandle& app, Slot state, std::shared_ptr<EjectedFlag> ejected,
                             std::shared_ptr<SessionEpoch> epoch, std::shared_ptr<Connecting> connecting);
CommandResult eject_device(const AppHandle& app, Slot state, std::shared_ptr<EjectedFlag> ejected);

// Browsing and objects.
CommandResult list_storages(const AppHandle& app, Slot state);
CommandResult walk(const AppHandle& app, Slot state, std::uint64_t storage_id, std::optional<std::uint64_t> parent_handle);
CommandResult walk_streaming(const AppHandle& app, Slot state, std::string tab_id, std::uint64_t storage_id,
                             std::optional<std::uint64_t> parent_handle);
CommandResult folder_size(const AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle);
CommandResult thumbnail(const AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle);
CommandResult create_folder(const AppHandle& app, Slot state, std::uint64_t storage_id, std::string name,
                            std::optional<std::uint64_t> parent_handle);
CommandResult delete_object(const AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle);
CommandResult rename_object(const AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle,
                            std::string new_name);
CommandResult move_objects(const AppHandle& app, Slot state, std::uint64_t storage_id,
                           std::vector<std::uint64_t> object_handles, std::uint64_t dest_storage_id,
                           std::optional<std::uint64_t> dest_parent_handle);

// Transfers. `args` is the page's record as sent (an object or an array); the handler
// reads it with its record reader and answers the reader's complaint as
// invalid_args_text("args", <command>, complaint).
CommandResult download(const AppHandle& app, Slot state, const Json& args, Active active);
CommandResult download_folder(const AppHandle& app, Slot state, const Json& args, Active active);
CommandResult upload(const AppHandle& app, Slot state, const Json& args, Active active);
CommandResult upload_folder(const AppHandle& app, Slot state, const Json& args, Active active);
CommandResult local_dirs(std::vector<std::string> paths);
CommandResult ask_three(const AppHandle& app, std::string title, std::string message, std::vector<std::string> buttons);
CommandResult reveal_in_finder(const AppHandle& app, std::string path);
// Runs in the dispatcher; `objects` is the page's list as sent (each a DragObject record).
CommandResult start_drag_out(const AppHandle& app, const Json& objects, std::shared_ptr<SessionEpoch> epoch);

// The two long-lived device tasks that setup_app starts; they return when `stop` is
// requested (at the end of the process, or of a test).
void device_probe_task(AppHandle app, std::stop_token stop);
void hotplug_watch_task(AppHandle app, std::stop_token stop);

}  // namespace porvale::app

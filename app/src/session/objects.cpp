// The object commands that change the device in place: "create_folder", "rename_object",
// "move_objects" and "delete_object". Each works on its own handle of the session; its
// device requests run one after another and an engine failure goes through `wire`. A name
// the user typed is trimmed, checked and made safe, and a name already taken in the
// target folder is refused before any change is asked for: the check and the change take
// the folder's turn, as an upload's do, so two commands cannot both find a name free. A
// rename reads its Object again under that turn, since a move may have taken it elsewhere.
#include <fmt/format.h>

#include "session/commands.hpp"
#include "session/object_handles.hpp"
#include "session/session.hpp"
#include "session/typed_name.hpp"
#include "porvale/engine/device_move.hpp"
#include "porvale/engine/listings.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/root_folder.hpp"

namespace porvale::app::session {
namespace {

using engine::Device;
using engine::Result;

constexpr std::string_view kNoRename = "This Device does not support renaming.";
constexpr std::string_view kNoMove = "This Device does not support moving Objects between its own folders.";
constexpr std::string_view kKeptMoving = "{} kept moving to other folders meanwhile, so it was not renamed.";

// How often a rename follows its Object into the folder a move took it to meanwhile; each
// time is one move finishing first, so a few suffice.
constexpr int kFollowTries = 8;

// The device work of a command: an engine failure (for `wire`), or the command's own
// answer, which is a value or a refusal of its own.
using Outcome = Result<shell::CommandResult>;

shell::CommandResult refuse(std::string text) { return tl::unexpected(std::move(text)); }

std::string name_taken(const std::string& name) { return fmt::format("{} already exists in this folder.", name); }

// Runs the device work on the command's handle (dropped before `wire` runs, so closing a
// dead session does not count this command as still holding it), then flattens the
// answer.
template <class F>
shell::CommandResult run_device_work(const frame::AppHandle& app, SessionSlot& slot, SessionHandle session, F&& work) {
  auto answered = wire(app, slot, session.epoch, run_on(std::move(session.device), std::forward<F>(work)));
  if (!answered) return tl::unexpected(answered.error());
  return std::move(*answered);
}

Outcome create_folder_on(const Device& d, std::uint64_t storage_id, const std::string& name,
                         std::optional<std::uint64_t> parent) {
  auto storage = engine::timed_storage(d, storage_id);
  if (!storage) return engine::fail(storage.error());
  // Held until the folder exists or the name is refused.
  auto turn = d.core().folder_locks().take(storage_id, parent, d.cancel());
  if (!turn) return engine::fail(turn.error());
  auto listed = engine::plain_listing(d, *storage, parent);
  if (!listed) return engine::fail(listed.error());
  for (const auto& object : *listed)
    if (object.name == name) return refuse(name_taken(name));
  auto created = engine::create_folder(d, *storage, parent, name);
  if (!created) return engine::fail(created.error());
  return shell::CommandResult(shell::Json(*created));
}

Outcome rename_on(const Device& d, std::uint64_t storage_id, std::uint64_t object_handle, const std::string& name) {
  auto storage = engine::timed_storage(d, storage_id);
  if (!storage) return engine::fail(storage.error());
  auto info = engine::object_info(d, object_handle);
  if (!info) return engine::fail(info.error());
  std::optional<engine::FolderLocks::Held> turn;
  for (int tries = 1;; ++tries) {
    // The name check would read another storage's folder.
    if (info->storage_id != storage_id) return refuse(fmt::format(engine::kOnAnotherStorage, info->name));
    auto taken = d.core().folder_locks().take(storage_id, engine::folder_or_root(info->parent), d.cancel());
    if (!taken) return engine::fail(taken.error());
    turn.emplace(std::move(*taken));
    // Read before the turn was held: a move out of the folder, which waits for this turn
    // now, may have come first.
    auto again = engine::object_info(d, object_handle);
    if (!again) return engine::fail(again.error());
    const bool stayed = again->storage_id == info->storage_id &&
                        engine::folder_or_root(again->parent) == engine::folder_or_root(info->parent);
    info = std::move(again);
    if (stayed) break;
    turn.reset();
    if (tries == kFollowTries) return refuse(fmt::format(kKeptMoving, info->name));
  }
  const auto parent = engine::folder_or_root(info->parent);
  auto listed = engine::list_for_name_check(d, *storage, parent);
  if (!listed) return engine::fail(listed.error());
  // The Object itself may keep its name: renaming to the current name is sent as asked.
  for (const auto& object : *listed)
    if (object.handle != object_handle && object.name == name) return refuse(name_taken(name));
  auto renamed = engine::rename_object(d, object_handle, name);
  if (!renamed) return engine::fail(renamed.error());
  return shell::CommandResult(shell::Json(name));
}

Outcome delete_on(const Device& d, std::uint64_t storage_id, std::uint64_t object_handle) {
  auto storage = engine::timed_storage(d, storage_id);
  if (!storage) return engine::fail(storage.error());
  auto deleted = engine::delete_object(d, object_handle);
  if (!deleted) return engine::fail(deleted.error());
  return shell::CommandResult(shell::Json(nullptr));
}

}  // namespace

shell::CommandResult create_folder(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::string name,
                            std::optional<std::uint64_t> parent_handle) {
  auto session = current_device(*state);
  if (!session) return refuse(session.error());
  auto folder_name = typed_name(name);
  if (!folder_name) return refuse(std::string(kNameRequired));
  if (name.find('\0') != std::string::npos) return refuse(std::string(kNameHoldsNul));
  auto parent = folder_or_root(parent_handle);
  if (!parent) return refuse(std::move(parent.error()));
  return run_device_work(app, *state, std::move(*session), [&](const Device& d) {
    return create_folder_on(d, storage_id, *folder_name, *parent);
  });
}

shell::CommandResult rename_object(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle,
                            std::string new_name) {
  auto session = current_device(*state);
  if (!session) return refuse(session.error());
  if (!session->device.supports_rename()) return refuse(std::string(kNoRename));
  auto name = typed_name(new_name);
  if (!name) return refuse(std::string(kNameRequired));
  if (new_name.find('\0') != std::string::npos) return refuse(std::string(kNameHoldsNul));
  auto object = one_object(object_handle);
  if (!object) return refuse(std::move(object.error()));
  return run_device_work(app, *state, std::move(*session),
                         [&](const Device& d) { return rename_on(d, storage_id, *object, *name); });
}

shell::CommandResult move_objects(const frame::AppHandle& app, Slot state, std::uint64_t storage_id,
                           std::vector<std::uint64_t> object_handles, std::uint64_t dest_storage_id,
                           std::optional<std::uint64_t> dest_parent_handle) {
  auto session = current_device(*state);
  if (!session) return refuse(session.error());
  if (!session->device.supports_move()) return refuse(std::string(kNoMove));
  for (const std::uint64_t handle : object_handles)
    if (auto object = one_object(handle); !object) return refuse(std::move(object.error()));
  auto dest_parent = folder_or_root(dest_parent_handle);
  if (!dest_parent) return refuse(std::move(dest_parent.error()));
  std::uint64_t moved_untold = 0;
  auto moved = wire(app, *state, session->epoch, run_on(std::move(session->device), [&](const Device& d) {
                      return engine::move_objects(d, storage_id, object_handles, dest_storage_id, *dest_parent,
                                                  &moved_untold);
                    }));
  // What moved before the failure stays moved; the page must not take the list as untouched.
  if (!moved && moved_untold > 0) return refuse(fmt::format("{}. {} had already moved.", moved.error(), moved_untold));
  if (!moved) return refuse(moved.error());
  engine::log(app.env().log(), engine::Level::Info, kSessionTarget, "moved Objects on the Device",
              {{"moved", std::uint64_t{*moved}}});
  return shell::Json(*moved);
}

shell::CommandResult delete_object(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle) {
  auto session = current_device(*state);
  if (!session) return refuse(session.error());
  // DeleteObject of 0xFFFFFFFF deletes every Object of the Device.
  auto object = one_object(object_handle);
  if (!object) return refuse(std::move(object.error()));
  return run_device_work(app, *state, std::move(*session),
                         [&](const Device& d) { return delete_on(d, storage_id, *object); });
}

}  // namespace porvale::app::session

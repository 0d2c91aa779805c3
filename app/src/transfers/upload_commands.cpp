// "upload" (one local file into a folder of the device, checked afterwards, optionally
// moved) and "upload_folder" (a local folder tree). Each runs on its own handle of the
// session, registered for "cancel_transfer" from the moment it holds that handle until it
// answers, with its records forwarded to the page as events.
#include <cstdint>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "transfers/active_transfers.hpp"
#include "transfers/commands.hpp"
#include "transfers/move_command.hpp"
#include "session/object_handles.hpp"
#include "session/session.hpp"
#include "transfers/transfer_args.hpp"
#include "transfers/transfer_channels.hpp"
#include "porvale/engine/cross_move.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/records_json.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/upload_tree.hpp"
#include "porvale/engine/verify.hpp"

namespace porvale::app::transfers {
namespace {

namespace fs = std::filesystem;

// The copy is complete when its check runs: it either differs from the local file or
// could not be read back, and the words say which.
constexpr std::string_view kReplacementUnchecked =
    "{}. The replacement is in place and was checksum-verified before the swap, but could not be re-read afterwards.";
constexpr std::string_view kReplacementDiffers =
    "{}. The replacement is in place and was checksum-verified before the swap, but read back differently afterwards; "
    "your local file is untouched.";
constexpr std::string_view kDifferentCopyRemoved =
    "{}. The copy on the Device did not match your file and was removed; your local file is untouched.";
constexpr std::string_view kDifferentCopyMayRemain =
    "{}. The copy on the Device did not match your file and could not be removed, so it may still be on the Device; "
    "your local file is untouched.";
constexpr std::string_view kUncheckedCopyRemoved =
    "{}. The copy on the Device could not be checked, so it was removed; your local file is untouched.";
constexpr std::string_view kUncheckedCopyMayRemain =
    "{}. The copy on the Device could not be checked and could not be removed, so it may still be on the Device; "
    "your local file is untouched.";

bool copy_differs(const engine::EngineError& error) {
  return error.is<engine::EngineError::ChecksumMismatch>() || error.is<engine::EngineError::SizeMismatch>();
}

// Deletes the Object a failed check left behind; whether that worked, nothing more.
bool remove_object(const engine::Device& device, std::uint64_t storage_id, std::uint64_t handle) {
  auto storage = engine::timed_storage(device, storage_id);
  if (!storage) return false;
  return engine::delete_object(device, handle).has_value();
}

}  // namespace

shell::CommandResult upload(const frame::AppHandle& app, session::Slot state, const shell::Json& args_json, Active active) {
  auto args = read_upload_args(args_json);
  if (!args) return tl::unexpected(frame::invalid_args_text("args", "upload", args.error()));

  auto device = session::current_device(*state);
  if (!device) return tl::unexpected(device.error());
  auto parent = session::folder_or_root(args->parent_handle);
  if (!parent) return tl::unexpected(std::move(parent.error()));
  args->parent_handle = *parent;
  CancelGuard guard(active, device->cancel());
  auto progress = progress_channel(app);

  const std::string local_path = args->local_path;
  if (auto valid = engine::validate_local_path(local_path); !valid) return tl::unexpected(valid.error().display());

  if (args->delete_source) {
    engine::CrossMoveArgs move;
    move.direction = engine::Direction::Upload;
    move.storage_id = args->storage_id;
    move.dest_parent = args->parent_handle;
    move.local_path = fs::path(local_path);
    move.overwrite = args->overwrite;
    move.verify = args->verify_checksum;
    move.progress = std::move(progress.sender);
    move.transfer_id = args->transfer_id;
    auto moved = run_cross_move(app, *state, std::move(*device), std::move(move), progress.drain);
    if (!moved) return tl::unexpected(moved.error());
    return shell::Json(moved->bytes);
  }

  std::optional<engine::Device> handle(std::move(*device));
  auto uploaded = engine::upload_file(*handle, args->storage_id, args->parent_handle, fs::path(local_path),
                                      args->overwrite, std::move(progress.sender), args->transfer_id);
  progress.drain.wait();
  if (!uploaded) {
    handle.reset();  // let go before a transport failure closes the session
    return tl::unexpected(session::wire_failure(app, *state, uploaded.error()));
  }

  auto checked = engine::verify_upload(*handle, args->storage_id, uploaded->handle, uploaded->bytes,
                                       fs::path(local_path), args->verify_checksum);
  if (checked) return shell::Json(uploaded->bytes);

  // The session has heard of a transport failure before the copy is dealt with; the
  // clean-up still runs on this command's own handle.
  const std::string text = session::wire_failure(app, *state, checked.error());
  const bool differs = copy_differs(checked.error());
  // Only a copy that took an Object's place was checked before it did; a free name had no swap.
  if (uploaded->replaced) {
    return tl::unexpected(fmt::format(fmt::runtime(differs ? kReplacementDiffers : kReplacementUnchecked), text));
  }
  const bool removed = remove_object(*handle, args->storage_id, uploaded->handle);
  if (differs) {
    return tl::unexpected(fmt::format(fmt::runtime(removed ? kDifferentCopyRemoved : kDifferentCopyMayRemain), text));
  }
  return tl::unexpected(fmt::format(fmt::runtime(removed ? kUncheckedCopyRemoved : kUncheckedCopyMayRemain), text));
}

shell::CommandResult upload_folder(const frame::AppHandle& app, session::Slot state, const shell::Json& args_json, Active active) {
  auto args = read_upload_folder_args(args_json);
  if (!args) return tl::unexpected(frame::invalid_args_text("args", "upload_folder", args.error()));

  auto device = session::current_device(*state);
  if (!device) return tl::unexpected(device.error());
  auto parent = session::folder_or_root(args->parent_handle);
  if (!parent) return tl::unexpected(std::move(parent.error()));
  args->parent_handle = *parent;
  CancelGuard guard(active, device->cancel());

  const std::string local_dir = args->local_dir;
  if (auto valid = engine::validate_local_path(local_dir); !valid) return tl::unexpected(valid.error().display());

  auto progress_out = progress_channel(app);
  auto files_out = tree_file_channel(app);
  engine::ProgressSender progress = std::move(progress_out.sender);
  engine::FileSender files = std::move(files_out.sender);
  auto walked = session::run_on(std::move(*device), [&](const engine::Device& d) {
    return engine::upload_tree(d, args->storage_id, args->parent_handle, fs::path(local_dir), args->collision,
                               args->include_hidden, args->verify_checksum, progress, files, args->transfer_id);
  });
  // Every file record and the last progress reach the page before the answer.
  progress.reset();
  files.reset();
  progress_out.drain.wait();
  files_out.drain.wait();

  auto result = session::wire(app, *state, std::move(walked));
  if (!result) return tl::unexpected(result.error());
  return engine::to_json(*result);
}

}  // namespace porvale::app::transfers

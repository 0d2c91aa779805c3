// "upload" (one local file into a folder of the device, checked afterwards, optionally
// moved) and "upload_folder" (a local folder tree). Each runs on its own handle of the
// session, registered for "cancel_transfer" from the moment it holds that handle until it
// answers, with its records forwarded to the page as events.
#include <cstdint>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "transfers/running/active_transfers.hpp"
#include "transfers/commands.hpp"
#include "transfers/move_command.hpp"
#include "session/object_handles.hpp"
#include "session/session.hpp"
#include "transfers/running/transfer_args.hpp"
#include "transfers/running/transfer_channels.hpp"
#include "transfers/transfer_start.hpp"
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

// The destination folder as the engine takes it: the storage root under either of its
// numbers; a number the protocol cannot carry is refused.
template <class Args>
std::optional<std::string> refuses_parent(Args& args) {
  auto parent = session::folder_or_root(args.parent_handle);
  if (!parent) return std::move(parent.error());
  args.parent_handle = *parent;
  return std::nullopt;
}

// The check of a finished upload, on the command's own handle, and the answer it gives.
// The session has heard of a transport failure before the copy is dealt with.
shell::CommandResult check_upload(const frame::AppHandle& app, session::SessionSlot& slot, std::uint64_t epoch,
                                  const engine::Device& device, const UploadArgs& args,
                                  const engine::UploadedObject& uploaded) {
  auto checked = engine::verify_upload(device, args.storage_id, uploaded.handle, uploaded.bytes,
                                       fs::path(args.local_path), args.verify_checksum);
  if (checked) return shell::Json(uploaded.bytes);

  const std::string text = session::wire_failure(app, slot, epoch, checked.error());
  const bool differs = copy_differs(checked.error());
  // Only a copy that took an Object's place was checked before it did; a free name had no swap.
  if (uploaded.replaced) {
    return tl::unexpected(fmt::format(fmt::runtime(differs ? kReplacementDiffers : kReplacementUnchecked), text));
  }
  const bool removed = remove_object(device, args.storage_id, uploaded.handle);
  if (differs) {
    return tl::unexpected(fmt::format(fmt::runtime(removed ? kDifferentCopyRemoved : kDifferentCopyMayRemain), text));
  }
  return tl::unexpected(fmt::format(fmt::runtime(removed ? kUncheckedCopyRemoved : kUncheckedCopyMayRemain), text));
}

// A part of the failed file left on the Device is a field of the folder run's stop report,
// which the page words: the answer's text leaves it out, where a single upload's says it.
engine::TreeOutcome without_part_left(engine::TreeOutcome walked, std::optional<std::string>& part_left) {
  if (walked) return walked;
  const auto* failed = walked.error().error.get<engine::EngineError::MtpUpload>();
  if (!failed || !failed->part_left) return walked;
  part_left = failed->part_left;
  std::string text = failed->text;
  walked.error().error = engine::EngineError::MtpUpload{std::move(text)};
  return walked;
}

}  // namespace

shell::CommandResult upload(const frame::AppHandle& app, session::Slot state, const shell::Json& args_json, Active active) {
  auto begun = begin_transfer<UploadArgs>(app, *state, args_json, std::move(active), "upload", read_upload_args,
                                          &UploadArgs::local_path, refuses_parent<UploadArgs>, Forwarding::BySender);
  if (!begun) return tl::unexpected(std::move(begun.error()));
  const UploadArgs& args = begun->args;
  auto& progress = begun->progress;

  if (args.delete_source) {
    engine::CrossMoveArgs move;
    move.direction = engine::Direction::Upload;
    move.storage_id = args.storage_id;
    move.dest_parent = args.parent_handle;
    move.local_path = fs::path(args.local_path);
    move.overwrite = args.overwrite;
    move.verify = args.verify_checksum;
    move.progress = std::move(progress.sender);
    move.transfer_id = args.transfer_id;
    auto moved = run_cross_move(app, *state, {std::move(begun->device), begun->epoch}, std::move(move),
                                progress.drain);
    if (!moved) return tl::unexpected(moved.error());
    return shell::Json(moved->bytes);
  }

  // A failed upload is answered once the handle is let go, so a transport failure closes
  // the session without this command still holding it; a failed check is dealt with on it.
  auto sent = session::run_on(std::move(begun->device),
                              [&](const engine::Device& d) -> engine::Result<shell::CommandResult> {
                                auto uploaded =
                                    engine::upload_file(d, args.storage_id, args.parent_handle,
                                                        fs::path(args.local_path), args.overwrite,
                                                        std::move(progress.sender), args.transfer_id);
                                progress.drain.wait();
                                if (!uploaded) return engine::fail(uploaded.error());
                                return check_upload(app, *state, begun->epoch, d, args, *uploaded);
                              });
  auto answered = session::wire(app, *state, begun->epoch, std::move(sent));
  if (!answered) return tl::unexpected(std::move(answered.error()));
  return std::move(*answered);
}

shell::CommandResult upload_folder(const frame::AppHandle& app, session::Slot state, const shell::Json& args_json, Active active) {
  auto begun = begin_transfer<UploadFolderArgs>(app, *state, args_json, std::move(active), "upload_folder",
                                                read_upload_folder_args, &UploadFolderArgs::local_dir,
                                                refuses_parent<UploadFolderArgs>, Forwarding::ByTask);
  if (!begun) {
    report_start_failure(app, args_json, read_upload_folder_args, begun.error());
    return tl::unexpected(std::move(begun.error()));
  }
  const UploadFolderArgs& args = begun->args;
  UploadStop upload{args.collision, std::nullopt};
  auto result = run_tree(app, *state, *begun,
                         [&](const engine::Device& d, const engine::ProgressSender& progress,
                             const engine::FileSender& files) {
                           auto walked = engine::upload_tree(d, args.storage_id, args.parent_handle,
                                                             fs::path(args.local_dir), args.collision,
                                                             args.include_hidden, args.verify_checksum, progress,
                                                             files, args.transfer_id);
                           return without_part_left(std::move(walked), upload.part_left);
                         });
  if (!result) {
    report_tree_stop(app, args.transfer_id, result.error().stop, result.error().text, upload);
    return tl::unexpected(std::move(result.error().text));
  }
  return engine::to_json(*result);
}

}  // namespace porvale::app::transfers

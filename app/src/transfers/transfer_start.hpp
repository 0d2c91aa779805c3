// The start and the tree end that the transfer commands share. A transfer begins in an
// order the page can tell apart: its arguments read, the current Device taken (so "No
// device connected" comes first), the command's handles checked (before any device
// request), its Cancel registered for "cancel_transfer", the local path checked, and
// the progress channel open. A tree transfer then runs on that handle with a channel for
// its finished files, and answers only once every record has reached the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "frame/application.hpp"
#include "frame/arg_readers.hpp"
#include "frame/events.hpp"
#include "session/session.hpp"
#include "transfers/running/active_transfers.hpp"
#include "transfers/commands.hpp"
#include "transfers/running/transfer_channels.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/progress.hpp"
#include "porvale/engine/records_json.hpp"
#include "porvale/engine/tree_collision.hpp"

namespace porvale::app::transfers {

// What a transfer command holds from its start to its answer.
template <class Args>
struct Begun {
  Args args;
  engine::Device device;
  // The epoch of the session `device` belongs to.
  std::uint64_t epoch = 0;
  CancelGuard guard;
  Forwarded<engine::TransferProgress> progress;
};

// `read` is the command's record reader; `check_handles` refuses the handles of `Args`
// (returning the text) or makes them what the engine takes; `local` names the field
// holding the local path; `forwarding` says who emits the progress records.
template <class Args, class Read, class CheckHandles>
tl::expected<Begun<Args>, std::string> begin_transfer(const frame::AppHandle& app, session::SessionSlot& slot,
                                                      const shell::Json& args_json, Active active,
                                                      std::string_view command, Read&& read,
                                                      std::string Args::*local, CheckHandles&& check_handles,
                                                      Forwarding forwarding) {
  auto args = std::forward<Read>(read)(args_json);
  if (!args) return tl::unexpected(frame::invalid_args_text("args", command, args.error()));
  auto session = session::current_device(slot);
  if (!session) return tl::unexpected(std::move(session.error()));
  if (std::optional<std::string> refused = std::forward<CheckHandles>(check_handles)(*args)) {
    return tl::unexpected(std::move(*refused));
  }
  CancelGuard guard(std::move(active), session->device.cancel());
  if (auto valid = engine::validate_local_path((*args).*local); !valid) return tl::unexpected(valid.error().display());
  auto progress = progress_channel(app, forwarding);
  return Begun<Args>{std::move(*args), std::move(session->device), session->epoch, std::move(guard),
                     std::move(progress)};
}

// A tree transfer that failed: the page's text for its error, after the session's
// transport-failure rule, and how far it got.
struct TreeFailure {
  std::string text;
  engine::TreeStop stop;
  std::string remains;  // where the files written went, when the destination moved
};

// Runs `walk(device, progress, files)` on the transfer's handle, lets go of both
// senders, waits until every file record and the last progress have gone out, then
// answers with the walk's result, a failure after the session's transport-failure rule.
template <class Args, class Walk>
tl::expected<engine::TreeTransferResult, TreeFailure> run_tree(const frame::AppHandle& app,
                                                               session::SessionSlot& slot, Begun<Args>& begun,
                                                               Walk&& walk) {
  auto files_out = tree_file_channel(app);
  engine::ProgressSender progress = std::move(begun.progress.sender);
  engine::FileSender files = std::move(files_out.sender);
  auto walked = session::run_on(std::move(begun.device), [&](const engine::Device& d) {
    return std::forward<Walk>(walk)(d, progress, files);
  });
  progress.reset();
  files.reset();
  begun.progress.drain.wait();
  files_out.drain.wait();
  if (walked) return std::move(*walked);
  engine::TreeStopped& stopped = walked.error();
  return tl::unexpected(TreeFailure{session::wire_failure(app, slot, begun.epoch, stopped.error),
                                    std::move(stopped.stop), std::move(stopped.remains)});
}

// What a folder upload's stop report adds: the attempt's collision rule, which tells its
// report from the one of an earlier attempt of the same run (both number their files from
// the same id), and the name on the Device under which part of the failed file may stand.
struct UploadStop {
  engine::TreeCollision collision = engine::TreeCollision::Refuse;
  std::optional<std::string> part_left;
};

// A tree transfer that failed tells the page, after its finished files and before its
// answer, how many files it finished and which file's own failure, or which folder the run
// could not make, ended it, if one did, and the finished file whose check was cut off: the
// page counts and records them without waiting on events that may come late. `reason` is
// the whole answer the command gives.
inline void report_tree_stop(const frame::AppHandle& app, std::uint64_t first_transfer_id, const engine::TreeStop& stop,
                             const std::string& reason, const std::optional<UploadStop>& upload = std::nullopt) {
  shell::Json payload = shell::Json::object();
  payload["transfer_id"] = first_transfer_id;
  payload["files"] = stop.files;
  payload["reason"] = reason;
  payload["failed_file"] = stop.file ? engine::to_json(*stop.file) : shell::Json(nullptr);
  payload["failed_folder"] = stop.folder ? engine::to_json(*stop.folder) : shell::Json(nullptr);
  payload["unchecked_file"] = stop.unchecked ? engine::to_json(*stop.unchecked) : shell::Json(nullptr);
  payload["collision"] = upload ? shell::Json(engine::tree_collision_name(upload->collision)) : shell::Json(nullptr);
  payload["part_left"] = upload && upload->part_left ? shell::Json(*upload->part_left) : shell::Json(nullptr);
  frame::events::emit(app, frame::events::kTransferFolderFailed, payload);
}

// The same for a tree transfer that failed before its walk began, when its arguments name
// its first transfer id (and, for an upload, its collision rule).
template <class Read>
void report_start_failure(const frame::AppHandle& app, const shell::Json& args_json, Read&& read,
                          const std::string& reason) {
  auto args = std::forward<Read>(read)(args_json);
  if (!args) return;
  if constexpr (requires { args->collision; }) {
    report_tree_stop(app, args->transfer_id, {}, reason, UploadStop{args->collision, std::nullopt});
  } else {
    report_tree_stop(app, args->transfer_id, {}, reason);
  }
}

}  // namespace porvale::app::transfers

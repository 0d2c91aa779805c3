// "download" (one file Object to a local path, optionally verified or moved) and
// "download_folder" (a folder tree into a new local folder). Each runs on its own handle
// of the session, registered for "cancel_transfer" from the moment it holds that handle
// until it answers, with its records forwarded to the page as events.
#include <filesystem>
#include <optional>
#include <system_error>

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
#include "porvale/engine/download.hpp"
#include "porvale/engine/download_tree.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/records_json.hpp"

namespace porvale::app::transfers {
namespace {

namespace fs = std::filesystem;

// Whether anything (a link included) stands at the path.
bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// The folder copied by a tree download is one Object too: the root's numbers as a folder
// would copy the whole storage.
template <class Args>
std::optional<std::string> refuses_object(const Args& args) {
  auto object = session::one_object(args.object_handle);
  if (!object) return std::move(object.error());
  return std::nullopt;
}

shell::Json download_result(std::uint64_t bytes, const fs::path& written) {
  shell::Json reply = shell::Json::object();
  reply["bytes"] = bytes;
  reply["local_path"] = engine::path_text(written);
  return reply;
}

}  // namespace

shell::CommandResult download(const frame::AppHandle& app, session::Slot state, const shell::Json& args_json, Active active) {
  auto begun = begin_transfer<DownloadArgs>(app, *state, args_json, std::move(active), "download", read_download_args,
                                            &DownloadArgs::local_path, refuses_object<DownloadArgs>, Forwarding::BySender);
  if (!begun) return tl::unexpected(std::move(begun.error()));
  const DownloadArgs& args = begun->args;
  auto& progress = begun->progress;
  const fs::path target(args.local_path);

  if (args.delete_source) {
    engine::CrossMoveArgs move;
    move.direction = engine::Direction::Download;
    move.storage_id = args.storage_id;
    move.handle = args.object_handle;
    move.local_path = target;
    move.overwrite = args.overwrite;
    move.verify = args.verify_checksum;
    move.progress = std::move(progress.sender);
    move.transfer_id = args.transfer_id;
    auto moved = run_cross_move(app, *state, {std::move(begun->device), begun->epoch}, std::move(move),
                                progress.drain);
    if (!moved) return tl::unexpected(moved.error());
    return download_result(moved->bytes, moved->local_path);
  }

  // An overwrite replaces the file only with a complete (and, when asked, verified) copy;
  // otherwise a taken name gets the next free one, created exclusively.
  const engine::LocalTarget rule = args.overwrite ? engine::LocalTarget::Replace : engine::LocalTarget::FreshName;
  const bool replaces_something = args.overwrite && something_at(target);
  engine::DownloadStep failed_step = engine::DownloadStep::Copy;
  auto fetched = session::run_on(std::move(begun->device), [&](const engine::Device& d) {
    return engine::download_to(d, args.storage_id, args.object_handle, target, rule, args.verify_checksum,
                               std::move(progress.sender), args.transfer_id, &failed_step);
  });
  progress.drain.wait();
  if (fetched) return download_result(fetched->bytes, fetched->path);

  const bool cancelled = fetched.error().is<engine::EngineError::Cancelled>();
  std::string text = session::wire_failure(app, *state, begun->epoch, fetched.error());
  // A failed copy leaves nothing behind, so its text stands alone.
  if (failed_step == engine::DownloadStep::Copy) return tl::unexpected(std::move(text));
  // Only a digest that differs makes the copy corrupt; a check cut short (the Device
  // unplugged, a read failing) proves nothing either way.
  if (fetched.error().is<engine::EngineError::ChecksumMismatch>()) {
    return tl::unexpected(fmt::format("{}. The corrupt download was deleted; the file on the Device is untouched.", text));
  }
  if (!cancelled) {
    return tl::unexpected(fmt::format(
        "{}. The download could not be checked, so it was deleted; the file on the Device is untouched.", text));
  }
  // A check stopped by the user keeps the complete copy, unless keeping it would have
  // meant replacing a file without the check: then the earlier file stays.
  if (replaces_something) {
    return tl::unexpected(
        fmt::format("{}. The download had already finished but was not checked, so the existing file was kept.", text));
  }
  return tl::unexpected(fmt::format("{}. The download had already finished and was left in place.", text));
}

shell::CommandResult download_folder(const frame::AppHandle& app, session::Slot state, const shell::Json& args_json, Active active) {
  auto begun = begin_transfer<DownloadFolderArgs>(app, *state, args_json, std::move(active), "download_folder",
                                                  read_download_folder_args, &DownloadFolderArgs::local_dir,
                                                  refuses_object<DownloadFolderArgs>, Forwarding::ByTask);
  if (!begun) {
    report_start_failure(app, args_json, read_download_folder_args, begun.error());
    return tl::unexpected(std::move(begun.error()));
  }
  const DownloadFolderArgs& args = begun->args;
  auto result = run_tree(app, *state, *begun,
                         [&](const engine::Device& d, const engine::ProgressSender& progress,
                             const engine::FileSender& files) {
                           return engine::download_tree(d, args.storage_id, args.object_handle, args.name,
                                                        fs::path(args.local_dir), args.include_hidden,
                                                        args.verify_checksum, progress, files, args.transfer_id);
                         });
  if (result) return engine::to_json(*result);
  // Only a walk that wrote files speaks of them. A destination moved while the walk ran no
  // longer holds what was written: the walk says where it went instead.
  const TreeFailure& failed = result.error();
  std::string answer = failed.text;
  if (failed.stop.files > 0 && !failed.remains.empty()) answer = fmt::format("{}. {}", answer, failed.remains);
  else if (failed.stop.files > 0)
    answer = fmt::format("{}. Files already written to {} are intact.", answer, args.local_dir);
  report_tree_stop(app, args.transfer_id, failed.stop, answer);
  return tl::unexpected(std::move(answer));
}

}  // namespace porvale::app::transfers

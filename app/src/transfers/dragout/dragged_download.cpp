#include "transfers/dragout/dragged_download.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "transfers/dragout/drag_run.hpp"
#include "transfers/running/active_transfers.hpp"
#include "session/session_state.hpp"
#include "session/session.hpp"
#include "transfers/running/transfer_channels.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/download_tree.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/records_json.hpp"

namespace porvale::app::transfers::dragout {
namespace {

namespace fs = std::filesystem;
using Outcome = tl::expected<std::uint64_t, std::string>;

tl::unexpected<std::string> fail(std::string_view text) { return tl::unexpected(std::string(text)); }

// Whether the session the drag was started in is still the open one.
bool same_session(const frame::AppHandle& app, const DragObject& object) {
  auto epoch = app.state<frame::SessionEpoch>();
  return epoch && epoch->value.load() == object.epoch;
}

// The promised folder path split into the folder it goes in and its name, with trailing
// separators and "." components at the end ignored.
struct FolderTarget {
  fs::path parent;
  std::string name;
};

tl::expected<FolderTarget, std::string> folder_target(const std::string& dest) {
  std::string p = dest;
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() >= 2 && p.ends_with("/.")) {
      p.resize(p.size() - 1);
      continue;
    }
    break;
  }
  if (p == "/") return fail(kDropHasNoFolder);
  auto name = engine::last_component_utf8(fs::path(p));
  if (!name) return fail(kDropHasNoName);
  const auto slash = p.rfind('/');
  const std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
  return FolderTarget{fs::path(parent), std::move(*name)};
}

Outcome download_file(const frame::AppHandle& app, session::SessionSlot& slot, session::SessionHandle session, const DragObject& object,
                      const std::string& dest, Forwarded<engine::TransferProgress> progress) {
  // A file already at the promised path is replaced only by a complete copy that passed
  // its check; a copy that fails the check is removed and the earlier file stays.
  auto fetched = session::run_on(std::move(session.device), [&](const engine::Device& d) {
    return engine::download_to(d, object.storage_id, object.object_handle, fs::path(dest),
                               engine::LocalTarget::Replace, object.verify_checksum, std::move(progress.sender),
                               object.transfer_id);
  });
  // The last progress goes out before the file record and the end of the run.
  progress.drain.wait();
  auto written = session::wire(app, slot, session.epoch, std::move(fetched));
  if (!written) return tl::unexpected(std::move(written.error()));
  engine::TransferredFile record;
  record.transfer_id = object.transfer_id;
  record.name = object.name;
  record.bytes = written->bytes;
  record.local_path = engine::lossy_utf8(dest);
  (void)app.emit(kDraggedFileEvent, engine::to_json(record));
  return 0;
}

Outcome download_folder(const frame::AppHandle& app, session::SessionSlot& slot, session::SessionHandle session, const DragObject& object,
                        const std::string& dest, Forwarded<engine::TransferProgress> progress_out) {
  auto target = folder_target(dest);
  if (!target) return tl::unexpected(std::move(target.error()));
  auto files_out = dragged_file_channel(app);
  engine::ProgressSender progress = std::move(progress_out.sender);
  engine::FileSender files = std::move(files_out.sender);
  auto walked = session::run_on(std::move(session.device), [&](const engine::Device& d) {
    return engine::download_tree(d, object.storage_id, object.object_handle, target->name, target->parent,
                                 /*include_hidden=*/true, object.verify_checksum, progress, files,
                                 object.transfer_id);
  });
  // Every file record and the last progress reach the page before the end of the run.
  progress.reset();
  files.reset();
  progress_out.drain.wait();
  files_out.drain.wait();
  if (walked) return walked->skipped;
  const std::string text = session::wire_failure(app, slot, session.epoch, walked.error().error);
  if (!walked.error().remains.empty()) return tl::unexpected(fmt::format("{}. {}", text, walked.error().remains));
  return tl::unexpected(text);
}

}  // namespace

Outcome dragged_download(const frame::AppHandle& app, const DragObject& object, const std::string& dest_path) {
  if (!same_session(app, object)) return fail(kDragReconnected);

  auto slot = app.state<session::SessionSlot>();
  if (!slot) return fail(session::kNoDeviceConnected);
  auto session = session::current_device(*slot);
  if (!session) return tl::unexpected(std::move(session.error()));
  // A reconnect that raised the epoch while the slot's lock was awaited is caught here.
  if (!same_session(app, object)) return fail(kDragReconnected);

  auto active = app.state<ActiveTransfers>();
  if (!active) active = std::make_shared<ActiveTransfers>();
  CancelGuard guard(active, session->device.cancel());

  if (auto valid = engine::validate_local_path(dest_path); !valid) return tl::unexpected(valid.error().display());

  if (!object.is_folder)
    return download_file(app, *slot, std::move(*session), object, dest_path,
                         progress_channel(app, Forwarding::BySender));
  return download_folder(app, *slot, std::move(*session), object, dest_path, progress_channel(app, Forwarding::ByTask));
}

}  // namespace porvale::app::transfers::dragout

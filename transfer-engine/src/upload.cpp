// One Object upload with progress and stall accounting, the removal of a half-created
// Object, and one retry into the destination folder found again by name; and the upload
// of a new name that only takes that name once all the bytes have arrived.
#include "porvale/engine/upload.hpp"

#include <vector>

#include <fmt/format.h>

#include "local_source.hpp"
#include "port_ids.hpp"
#include "porvale/engine/listings.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/root_folder.hpp"

namespace porvale::engine {
namespace {

constexpr int kAttempts = 2;

// The parent folder as a user reads it in the error text: its handle, or the words "storage root".
std::string parent_text(std::optional<std::uint64_t> parent) {
  if (!parent) return "storage root";
  return fmt::format("{}", *parent);
}

// The state the MTP library's progress callback owns.
struct CallbackState {
  ProgressTracker tracker;
  TimePoint last_emit;
  StallWatch watch;
  Cancel cancel;
  ProgressSender progress;
  std::uint64_t transfer_id;
};

mtp::UploadProgress progress_callback(std::shared_ptr<CallbackState> st) {
  return [st = std::move(st)](std::uint64_t sent, std::uint64_t) {
    if (st->cancel.is_cancelled()) return false;
    st->watch.record_activity();
    emit_if_due(st->progress, st->last_emit, kProgressInterval, st->tracker, sent, st->transfer_id);
    return true;
  };
}

// The first folder named `name` in the folder `grandparent` (none = the storage root).
std::optional<std::uint64_t> find_folder_again(const Device& device, const mtp::StorageInfo& storage,
                                               std::optional<std::uint64_t> grandparent, const std::string& name) {
  auto listing = plain_listing(device, storage, grandparent);
  if (!listing) return std::nullopt;
  for (const auto& o : *listing) {
    if (o.is_folder() && o.name == name) return std::uint64_t{o.handle};
  }
  return std::nullopt;
}

}  // namespace

ParentDescription describe_object(const Device& device, const mtp::StorageInfo&, std::optional<std::uint64_t> handle) {
  if (!handle) return {};
  auto info = object_info(device, *handle);
  if (!info) return {};
  ParentDescription d;
  d.parent = folder_or_root(info->parent);
  d.name = info->name;
  return d;
}

namespace {

// The names of one upload: the Object is created as `created`; its object format and the
// progress records follow `final_name`, the name it is meant to end up with: a scratch
// name is the program's, and the user is shown the file they chose.
struct Naming {
  const std::string& created;
  const std::string& final_name;
};

// The fields of a line about a file being sent: the user's own name, and the scratch name
// it goes under, when it has one, as the detail.
std::vector<LogField> sent_file_fields(const Naming& naming) {
  std::vector<LogField> fields{{"file", naming.final_name}};
  if (naming.created != naming.final_name) fields.push_back({"detail", naming.created});
  return fields;
}

// Whether a failed send may go once more into the destination folder found again by name.
// A replace may not: the Object it replaces stays in the folder it was found in.
enum class Retry { IntoFolderFoundAgain, None };

// What a send made: the Object, the folder it went into, and, when that is a folder found
// again by name, that folder's turn, held while its names are checked and the Object still
// has to take its name there.
struct Sent {
  UploadedObject object;
  std::optional<std::uint64_t> folder;
  std::optional<FolderLocks::Held> turn;
};

// Whether `listing` holds an Object named one of the upload's names.
bool takes_a_name(const std::vector<mtp::ObjectInfo>& listing, const Naming& naming) {
  for (const auto& o : listing) {
    if (o.name == naming.final_name || o.name == naming.created) return true;
  }
  return false;
}

// The turn of `folder`, found again by name, when its names leave the upload's names free.
// The caller holds the turn of the folder it chose, so this one is only taken when free:
// waiting for it could wait on a command that waits for the caller's. A folder whose
// names cannot all be read, or that holds one of the upload's names, gets no send.
std::optional<FolderLocks::Held> turn_of_found_folder(const Device& device, const mtp::StorageInfo& storage,
                                                      std::uint64_t folder, const Naming& naming) {
  auto turn = device.core().folder_locks().try_take(storage.id, folder);
  if (!turn) return std::nullopt;
  auto listing = list_for_name_check(device, storage, folder);
  if (!listing || takes_a_name(*listing, naming)) return std::nullopt;
  return turn;
}

// A local file that ended before the size announced for it: it shrank while it was sent.
EngineError shrank_while_sent(const LocalFile& file, const LocalSource& source, std::uint64_t size) {
  return local_file_changed(file.path, fmt::format("it ended after {} of {} bytes", source.read_so_far(), size));
}

// The upload loop of upload_bytes.
Result<Sent> send_with_retry(const Device& device, const mtp::StorageInfo& storage,
                             std::optional<std::uint64_t> parent, const LocalFile& local_file,
                             const ParentDescription& description, const Naming& naming, Retry retry,
                             const Cancel& cancel, std::uint64_t storage_id, std::uint64_t size,
                             const ProgressSender& progress, std::uint64_t transfer_id) {
  const std::string& name = naming.created;
  const Clock& clock = *device.env().clock;
  Logger& logger = device.env().log();
  std::optional<EngineError> last_error;
  std::optional<FolderLocks::Held> found_turn;
  bool partial_left = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const mtp::NewObject object{name, size, mtp::format_for_name(naming.final_name)};
    auto source = LocalSource::open(local_file, size);
    if (!source) return fail(source.error());
    auto folder = port_parent(parent);
    if (!folder) return fail(folder.error());

    StallWatch watch(clock);
    auto st = std::make_shared<CallbackState>(
        CallbackState{ProgressTracker(clock, naming.final_name, size), clock.now(), watch, cancel, progress, transfer_id});
    auto sent = device.core().run([&, callback = progress_callback(st)](mtp::Session& s) {
      return s.send_object(storage.id, *folder, object, *source, callback);
    });
    report_stall(logger, "upload", naming.final_name, watch);
    if (sent && source->ended_early()) {
      // A device that took fewer bytes than announced holds a file that never was.
      (void)device.core().run([&](mtp::Session& s) { return s.delete_object(*sent); });
      return fail(shrank_while_sent(local_file, *source, size));
    }
    if (sent) {
      emit_final(progress, st->tracker, size, transfer_id);
      return Sent{UploadedObject{size, *sent}, parent, std::move(found_turn)};
    }

    const mtp::UploadFailure& failure = sent.error();
    log(logger, Level::Info, kTransferTarget,
        fmt::format("the upload failed after {} of silence, out of a {} budget", format_duration(watch.silent_for()),
                    format_duration(kStallBudget)),
        sent_file_fields(naming));
    if (failure.created) {
      const bool removed = device.core()
                               .run([&](mtp::Session& s) { return s.delete_object(*failure.created); })
                               .has_value();
      // A scratch name is swept by a later upload of the name; the final name is not.
      partial_left = partial_left || (!removed && naming.created == naming.final_name);
    }
    if (cancel.is_cancelled()) return fail(EngineError::Cancelled{});
    // The file was cut short on this side: no folder elsewhere would fare better. The
    // device's words for the short data go to the log only.
    if (source->ended_early()) {
      auto fields = sent_file_fields(naming);
      fields.push_back({"reason", Display{failure.error.text()}});
      log(logger, Level::Info, kTransferTarget, "the local file ended early while it was sent", std::move(fields));
      return fail(shrank_while_sent(local_file, *source, size));
    }
    std::string text = fmt::format("{} (phase: {}, parent: {}, storage: {})", failure.error.text(),
                                   failure.created ? "data phase" : "create-object phase", parent_text(parent),
                                   storage_id);
    // The created Object could not be deleted: part of the file stands under its name, listed
    // at the size announced, and the failure says so.
    last_error = EngineError::MtpUpload{std::move(text), partial_left ? std::optional(naming.final_name) : std::nullopt};
    if (attempt > 0 || retry == Retry::None || !description.name || !parent) break;
    auto found = find_folder_again(device, storage, description.parent, *description.name);
    if (!found || *found == *parent) break;
    auto turn = turn_of_found_folder(device, storage, *found, naming);
    if (!turn) break;
    found_turn.emplace(std::move(*turn));
    parent = *found;
  }
  if (last_error) return fail(*last_error);
  return fail(EngineError::MtpUpload{"upload failed"});
}

// Whether a failed rename says the Object, or the folder it is in, is gone.
bool says_gone(const EngineError& error) {
  return error.is_mtp(MtpErrorKind::NotFound) || error.is_mtp(MtpErrorKind::StaleHandle);
}

// The copy, under its scratch name, could not take its name because it or the folder it
// was sent to was removed meanwhile: nothing is sent again, and nothing is left under the name.
EngineError copy_gone(const std::string& name) {
  return EngineError::MtpUpload{fmt::format(
      "the copy of {} could not take its name: it, or the folder it was sent to, was removed from the Device while "
      "the Upload ran, so nothing was saved under that name",
      name)};
}

// Whether the Object `copy` still stands where it was sent, under its scratch name: the
// program's own, by handle, name and folder.
Result<bool> copy_still_there(const Device& device, std::uint64_t copy, const std::string& incoming,
                              std::optional<std::uint64_t> folder) {
  auto info = object_info(device, copy);
  if (!info) {
    if (says_gone(info.error())) return false;
    return fail(info.error());
  }
  return info->name == incoming && parent_number(folder_or_root(info->parent)) == parent_number(folder);
}

// A rename answered as if the copy or its folder were gone. A device may answer so while
// the copy is still there: then it is named once more, and when that is refused too the
// copy is deleted and the refusal is what the user is told.
Result<UploadedObject> name_after_gone_answer(const Device& device, const Sent& sent, const std::string& incoming,
                                              const std::string& name, const EngineError& refused) {
  const UploadedObject& uploaded = sent.object;
  auto there = copy_still_there(device, uploaded.handle, incoming, sent.folder);
  if (!there) {
    // Whether the copy is there cannot be told: it stays under its scratch name, which
    // a later upload of the name sweeps.
    return fail(EngineError::MtpUpload{fmt::format("the copy of {} could not take its name: {}", name,
                                                   refused.mtp_error() ? refused.mtp_error()->text()
                                                                       : refused.display())});
  }
  if (!*there) return fail(copy_gone(name));
  auto id = port_id(uploaded.handle);
  if (!id) return fail(id.error());
  auto again = device.core().run([&](mtp::Session& s) { return s.rename_object(*id, name); });
  if (again) return uploaded;
  log(device.env().log(), Level::Warn, kTransferTarget, "the Device refused twice to name the finished copy",
      {{"file", name}, {"reason", Display{again.error().text()}}});
  (void)device.core().run([&](mtp::Session& s) { return s.delete_object(*id); });
  return fail(EngineError::MtpUpload{fmt::format(
      "the Device refused to give the copy of {} its name ({}), so nothing was saved under that name", name,
      again.error().text())});
}

}  // namespace

Result<UploadedObject> upload_bytes(const Device& device, const mtp::StorageInfo& storage,
                                    std::optional<std::uint64_t> parent, const LocalFile& local_file,
                                    const ParentDescription& description, const std::string& name,
                                    const Cancel& cancel, std::uint64_t storage_id, std::uint64_t size,
                                    const ProgressSender& progress, std::uint64_t transfer_id) {
  auto sent = send_with_retry(device, storage, parent, local_file, description, Naming{name, name},
                              Retry::IntoFolderFoundAgain, cancel, storage_id, size, progress, transfer_id);
  if (!sent) return fail(sent.error());
  return sent->object;
}

Result<UploadedObject> upload_scratch_copy(const Device& device, const mtp::StorageInfo& storage,
                                           std::optional<std::uint64_t> parent,
                                           const LocalFile& local_file,
                                           const ParentDescription& description, const std::string& scratch,
                                           const std::string& final_name, const Cancel& cancel,
                                           std::uint64_t storage_id, std::uint64_t size,
                                           const ProgressSender& progress, std::uint64_t transfer_id) {
  auto sent = send_with_retry(device, storage, parent, local_file, description, Naming{scratch, final_name},
                              Retry::None, cancel, storage_id, size, progress, transfer_id);
  if (!sent) return fail(sent.error());
  return sent->object;
}

Result<UploadedObject> upload_then_name(const Device& device, const mtp::StorageInfo& storage,
                                        std::optional<std::uint64_t> parent, const LocalFile& local_file,
                                        const ParentDescription& description, const std::string& name,
                                        const Cancel& cancel, std::uint64_t storage_id, std::uint64_t size,
                                        const ProgressSender& progress, std::uint64_t transfer_id) {
  // A device that cannot rename leaves no safer way than the final name itself.
  if (!device.supports_rename()) {
    return upload_bytes(device, storage, parent, local_file, description, name, cancel, storage_id, size, progress,
                        transfer_id);
  }
  // Under the scratch name, an upload cut short (device unplugged, responder gone) leaves
  // at most a partial Object that no one takes for the real file.
  const LiveToken token;
  const std::string incoming = scratch_name(name, kIncomingPrefix, token.value());
  auto sent = send_with_retry(device, storage, parent, local_file, description, Naming{incoming, name},
                              Retry::IntoFolderFoundAgain, cancel, storage_id, size, progress, transfer_id);
  if (!sent) return fail(sent.error());
  const UploadedObject uploaded = sent->object;
  auto id = port_id(uploaded.handle);
  if (!id) return fail(id.error());
  auto named = device.core().run([&](mtp::Session& s) { return s.rename_object(*id, name); });
  if (named) return uploaded;
  const EngineError refused(named.error());
  if (says_gone(refused)) return name_after_gone_answer(device, *sent, incoming, name, refused);
  // The rename capability is only a guess from the vendor extension. A device that turns
  // the rename down still takes the plain upload; a device that is gone does not.
  if (is_transport_failure(named.error().kind) || cancel.is_cancelled()) {
    (void)device.core().run([&](mtp::Session& s) { return s.delete_object(*id); });
    if (cancel.is_cancelled()) return fail(EngineError::Cancelled{});
    return fail(refused);
  }
  log(device.env().log(), Level::Warn, kTransferTarget,
      "the Device refused to rename the finished copy; uploading it again under its own name",
      {{"file", name}, {"reason", Display{named.error().text()}}});
  (void)device.core().run([&](mtp::Session& s) { return s.delete_object(*id); });
  // Into the folder the copy went to, whose turn is held (the caller's, or the one taken
  // for a folder found again) and whose names were checked under it.
  return upload_bytes(device, storage, sent->folder, local_file, description, name, cancel, storage_id, size, progress,
                      transfer_id);
}

}  // namespace porvale::engine

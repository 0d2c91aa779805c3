// One Object upload with progress and stall accounting, the removal of a half-created
// Object, and one retry into the destination folder found again by name; and the upload
// of a new name that only takes that name once all the bytes have arrived.
#include "porvale/engine/upload.hpp"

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

// The upload loop of upload_bytes.
Result<UploadedObject> send_with_retry(const Device& device, const mtp::StorageInfo& storage,
                                       std::optional<std::uint64_t> parent, const LocalFile& local_file,
                                       const ParentDescription& description, const Naming& naming,
                                       const Cancel& cancel, std::uint64_t storage_id, std::uint64_t size,
                                       const ProgressSender& progress, std::uint64_t transfer_id) {
  const std::string& name = naming.created;
  const Clock& clock = *device.env().clock;
  Logger& logger = device.env().log();
  std::optional<EngineError> last_error;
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
    report_stall(logger, "upload", name, watch);
    if (sent) {
      emit_final(progress, st->tracker, size, transfer_id);
      return UploadedObject{size, *sent};
    }

    const mtp::UploadFailure& failure = sent.error();
    log(logger, Level::Info, kTransferTarget,
        fmt::format("the upload failed after {} of silence, out of a {} budget", format_duration(watch.silent_for()),
                    format_duration(kStallBudget)),
        {{"file", name}});
    if (failure.created) {
      (void)device.core().run([&](mtp::Session& s) { return s.delete_object(*failure.created); });
    }
    if (cancel.is_cancelled()) return fail(EngineError::Cancelled{});
    last_error = EngineError::MtpUpload{fmt::format("{} (phase: {}, parent: {}, storage: {})", failure.error.text(),
                                                    failure.created ? "data phase" : "create-object phase",
                                                    parent_text(parent), storage_id)};
    if (attempt > 0 || !description.name || !parent) break;
    auto found = find_folder_again(device, storage, description.parent, *description.name);
    if (!found || *found == *parent) break;
    parent = *found;
  }
  if (last_error) return fail(*last_error);
  return fail(EngineError::MtpUpload{"upload failed"});
}

}  // namespace

Result<UploadedObject> upload_bytes(const Device& device, const mtp::StorageInfo& storage,
                                    std::optional<std::uint64_t> parent, const LocalFile& local_file,
                                    const ParentDescription& description, const std::string& name,
                                    const Cancel& cancel, std::uint64_t storage_id, std::uint64_t size,
                                    const ProgressSender& progress, std::uint64_t transfer_id) {
  return send_with_retry(device, storage, parent, local_file, description, Naming{name, name}, cancel,
                         storage_id, size, progress, transfer_id);
}

Result<UploadedObject> upload_scratch_copy(const Device& device, const mtp::StorageInfo& storage,
                                           std::optional<std::uint64_t> parent,
                                           const LocalFile& local_file,
                                           const ParentDescription& description, const std::string& scratch,
                                           const std::string& final_name, const Cancel& cancel,
                                           std::uint64_t storage_id, std::uint64_t size,
                                           const ProgressSender& progress, std::uint64_t transfer_id) {
  return send_with_retry(device, storage, parent, local_file, description, Naming{scratch, final_name},
                         cancel, storage_id, size, progress, transfer_id);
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
  auto uploaded = send_with_retry(device, storage, parent, local_file, description, Naming{incoming, name},
                                  cancel, storage_id, size, progress, transfer_id);
  if (!uploaded) return uploaded;
  auto id = port_id(uploaded->handle);
  if (!id) return fail(id.error());
  auto named = device.core().run([&](mtp::Session& s) { return s.rename_object(*id, name); });
  if (named) return uploaded;
  // The rename capability is only a guess from the vendor extension. A device that turns
  // the rename down still takes the plain upload; a device that is gone does not.
  if (is_transport_failure(named.error().kind) || cancel.is_cancelled()) {
    (void)device.core().run([&](mtp::Session& s) { return s.delete_object(*id); });
    if (cancel.is_cancelled()) return fail(EngineError::Cancelled{});
    return fail(named.error());
  }
  log(device.env().log(), Level::Warn, kTransferTarget,
      "the Device refused to rename the finished copy; uploading it again under its own name",
      {{"file", name}, {"reason", Display{named.error().text()}}});
  (void)device.core().run([&](mtp::Session& s) { return s.delete_object(*id); });
  return upload_bytes(device, storage, parent, local_file, description, name, cancel, storage_id, size, progress,
                      transfer_id);
}

}  // namespace porvale::engine

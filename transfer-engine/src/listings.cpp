// Storage and folder listings: the storages under the request deadline, the collected
// and streamed folder walks, the name check's listing and the folder size.
#include "porvale/engine/listings.hpp"

#include <set>

#include <fmt/format.h>

#include "porvale/engine/deadline.hpp"
#include "porvale/engine/records_json.hpp"
#include "port_ids.hpp"

namespace porvale::engine {
namespace {

using Items = std::unique_ptr<mtp::Listing>;

// Both numbers are converted before the session is used, so one that does not fit fails without a
// request to the Device.
Result<Items> start_listing(const Device& device, std::uint64_t storage_id, std::optional<std::uint64_t> parent) {
  auto sid = port_id(storage_id);
  if (!sid) return fail(sid.error());
  auto folder = port_parent(parent);
  if (!folder) return fail(folder.error());
  auto items = device.core().run([&](mtp::Session& s) { return s.list(*sid, *folder); });
  if (!items) return fail(items.error());
  return std::move(*items);
}

// The next item of a listing, as its own request on the session.
mtp::MtpResult<std::optional<mtp::ListItem>> next_item(const Device& device, mtp::Listing& items) {
  return device.core().run([&](mtp::Session&) { return items.next(); });
}

void warn_undescribed(const Device& device, const mtp::Undescribed& u) {
  log(device.env().log(), Level::Warn, kDeviceTarget, "the Device would not describe an Object",
      {{"handle", std::uint64_t{u.handle}}, {"reason", Display{u.reason.text()}}});
}

}  // namespace

// All or nothing: an error partway drops the items already read. Objects the Device would not
// describe are no error here but come back in their own list, and each caller decides:
// walk_counted() logs and counts them, list_for_name_check() refuses the listing.
Result<CollectedListing> collect_listing(const Device& device, std::uint64_t storage_id,
                                         std::optional<std::uint64_t> parent) {
  auto items = start_listing(device, storage_id, parent);
  if (!items) return fail(items.error());
  CollectedListing out;
  for (;;) {
    auto item = next_item(device, **items);
    if (!item) return fail(item.error());
    // Two layers are unwrapped: a failed result is an error, while a good result holding an empty
    // optional marks the end of the listing.
    if (!*item) return out;
    if (auto* info = std::get_if<mtp::ObjectInfo>(&**item)) {
      out.described.push_back(std::move(*info));
    } else {
      out.undescribed.push_back(std::get<mtp::Undescribed>(std::move(**item)));
    }
  }
}

// Drops the undescribed Objects without a word, so a name missing from this result may still be in
// the folder; list_for_name_check() is the one for that question.
Result<std::vector<mtp::ObjectInfo>> plain_listing(const Device& device, const mtp::StorageInfo& storage,
                                                   std::optional<std::uint64_t> parent) {
  auto listing = collect_listing(device, storage.id, parent);
  if (!listing) return fail(listing.error());
  return std::move(listing->described);
}

Result<std::vector<StorageListing>> Device::storages() const {
  // The lambda names its return type because its two returns, an error and the moved list, must
  // convert to the same Result.
  auto infos = with_request_timeout<std::vector<mtp::StorageInfo>>(
      shared_core(), [](mtp::Session& s) -> Result<std::vector<mtp::StorageInfo>> {
        auto all = s.storages();
        if (!all) return fail(all.error());
        return std::move(*all);
      });
  if (!infos) return fail(infos.error());
  return to_storage_listings(*infos);
}

Result<CountedWalk> Device::walk_counted(std::uint64_t storage_id, std::optional<std::uint64_t> parent) const {
  // Only success matters here: the storage itself is not used further, but a failure ends the walk
  // before any listing starts.
  auto storage = timed_storage(*this, storage_id);
  if (!storage) return fail(storage.error());
  auto listing = collect_listing(*this, storage_id, parent);
  if (!listing) return fail(listing.error());
  for (const auto& u : listing->undescribed) warn_undescribed(*this, u);
  return CountedWalk{to_file_entries(listing->described), listing->undescribed.size()};
}

// Hands the described entries to `sink` in batches as they are read: 5 entries with a chunk size
// of 2 arrive as 2, 2 and 1. An error can follow batches already delivered, so the receiver must
// not take them for a whole folder until the call succeeds.
Result<StreamedWalk> Device::walk_streaming(std::uint64_t storage_id, std::optional<std::uint64_t> parent,
                                            std::size_t chunk_size, const WalkSink& sink) const {
  auto storage = timed_storage(*this, storage_id);
  if (!storage) return fail(storage.error());
  auto items = start_listing(*this, storage_id, parent);
  if (!items) return fail(items.error());
  const std::uint64_t total = (*items)->total();
  // A chunk size of 0 becomes 1, so that a batch is sent only when it holds an entry.
  const std::size_t limit = std::max<std::size_t>(chunk_size, 1);
  std::uint64_t skipped = 0;
  std::vector<FileEntry> batch;
  batch.reserve(limit);
  for (;;) {
    auto item = next_item(*this, **items);
    if (!item) return fail(item.error());  // the batch in hand is dropped
    if (!*item) break;
    if (const auto* info = std::get_if<mtp::ObjectInfo>(&**item)) {
      batch.push_back(to_file_entry(*info));
    } else {
      const auto& u = std::get<mtp::Undescribed>(**item);
      ++skipped;
      log(env().log(), Level::Warn, kDeviceTarget,
          fmt::format("the Device would not describe an Object: {}", u.reason.text()),
          {{"handle", std::uint64_t{u.handle}}});
    }
    if (batch.size() >= limit) {
      sink(std::move(batch), total);
      // A moved-from vector has unspecified contents, so the next batch starts from a new one.
      batch = {};
      batch.reserve(limit);
    }
  }
  // The last batch may be short, and an empty folder never calls the sink.
  if (!batch.empty()) sink(std::move(batch), total);
  return StreamedWalk{total, skipped};
}

Result<std::vector<mtp::ObjectInfo>> list_for_name_check(const Device& device, const mtp::StorageInfo& storage,
                                                        std::optional<std::uint64_t> folder) {
  auto listing = collect_listing(device, storage.id, folder);
  if (!listing) return fail(listing.error());
  // One undescribed Object could bear the very name being checked, so a single one is enough to
  // refuse.
  if (!listing->undescribed.empty()) {
    return fail(EngineError::other(fmt::format(
        "this Device would not describe {} Object(s) in that folder, so whether the name is already taken "
        "cannot be answered",
        listing->undescribed.size())));
  }
  return std::move(listing->described);
}

// Adds up the files of the whole tree with an explicit stack instead of recursion, so deep nesting
// does not use up the call stack. Any failure gives up the whole sum rather than return part of
// it.
Result<FolderSize> Device::folder_size(std::uint64_t storage_id, std::uint64_t folder) const {
  std::vector<std::uint64_t> stack{folder};
  // A device that reports a folder inside itself would otherwise be measured forever.
  std::set<std::uint64_t> seen{folder};
  FolderSize size;
  while (!stack.empty()) {
    const std::uint64_t current = stack.back();
    stack.pop_back();
    auto walk = walk_counted(storage_id, current);
    if (!walk) return fail(walk.error());
    // Leaving these out would give a size that is too small with nothing to show it.
    if (walk->undescribed > 0) {
      return fail(EngineError::other(fmt::format(
          "this Device would not describe {} Object(s) inside that folder, so its size cannot be added up",
          walk->undescribed)));
    }
    for (const auto& entry : walk->entries) {
      if (entry.is_folder) {
        // Handles are marked when pushed, not when visited. If folder 7 holds 9 and 9 lists 7
        // again, the second insert of 7 fails and the walk ends.
        if (!seen.insert(entry.handle).second) {
          return fail(EngineError::other(
              "this Device reports a folder inside itself, so the size of that folder cannot be added up"));
        }
        stack.push_back(entry.handle);
      } else {
        size.bytes += entry.size;
        ++size.files;
      }
    }
  }
  return size;
}

}  // namespace porvale::engine

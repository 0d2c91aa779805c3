// The metadata operations of a simulated session and its streamed listing. Reads and
// uploads are in sim_transfer.cpp.
#include "sim_session.hpp"

#include <fmt/format.h>

namespace porvale::sim::detail {
namespace {

using engine::MtpErrorKind;
using mtp::mtp_fail;

// Text for the request log only. A missing parent is written as "root", while a parent given as 0
// is written as "0", so the two stay apart in the log.
std::string parent_text(std::optional<std::uint32_t> parent) {
  return parent ? std::to_string(*parent) : std::string("root");
}

// Holds the handles as they were when list() ran and looks up one object for each next(). It
// shares the device state and the session life, so it can outlive the SimSession that made it.
class SimListing final : public mtp::Listing {
 public:
  SimListing(std::shared_ptr<DeviceState> state, std::shared_ptr<SessionLife> life, std::vector<std::uint32_t> handles,
             std::optional<std::pair<std::uint64_t, engine::MtpError>> abort)
      : state_(std::move(state)), life_(std::move(life)), handles_(std::move(handles)), abort_(std::move(abort)) {}

  [[nodiscard]] std::uint64_t total() const override { return handles_.size(); }

  // The end is tested before the abort, so an abort at 3 does nothing in a listing of 3 handles.
  // An abort at 2 gives two items and then the same error on every later call, because next_ no
  // longer moves.
  mtp::MtpResult<std::optional<mtp::ListItem>> next() override {
    if (next_ >= handles_.size()) return std::optional<mtp::ListItem>{};
    if (abort_ && next_ >= abort_->first) return tl::unexpected(abort_->second);
    // The handle is used up before the call is tried, so after an error from begin_call the
    // following next() goes on with the next handle.
    const auto handle = handles_[next_++];
    // begin_call takes the lock itself, so it must run before the lock below. No request text is
    // passed, which leaves the items of a listing out of the request log.
    auto t = begin_call(*state_, life_.get(), "list_item", std::nullopt, handle);
    if (!t) return tl::unexpected(t.error());
    std::lock_guard lk(state_->mu);
    if (t->undescribed) return std::optional<mtp::ListItem>{mtp::Undescribed{handle, *t->undescribed}};
    const auto* o = state_->object(handle);
    // An object deleted since the listing began still takes its place as an undescribed item, so
    // total() keeps matching the number of handles.
    if (!o) return std::optional<mtp::ListItem>{mtp::Undescribed{handle, {MtpErrorKind::NotFound, {}}}};
    return std::optional<mtp::ListItem>{o->info};
  }

 private:
  std::shared_ptr<DeviceState> state_;
  std::shared_ptr<SessionLife> life_;
  std::vector<std::uint32_t> handles_;
  std::optional<std::pair<std::uint64_t, engine::MtpError>> abort_;
  std::size_t next_ = 0;
};

}  // namespace

// Tests the session twice, before the faults are looked up and again after the delay and the
// stall. A null `life` skips both tests.
mtp::MtpResult<Triggered> begin_call(DeviceState& s, const SessionLife* life, std::string_view op,
                                     std::optional<std::string> request, std::optional<std::uint32_t> handle) {
  std::unique_lock lk(s.mu);
  // Recorded before any check, so calls on a closed or unplugged session show up in the log too.
  if (request && s.recording) s.requests.push_back(std::move(*request));
  // Must run with the lock held. The connection is tested first, so a session that is both closed
  // and unplugged reports Disconnected.
  const auto usable = [&]() -> mtp::MtpStatus {
    if (!life) return {};
    if (!s.connected(life->epoch)) return mtp_fail(MtpErrorKind::Disconnected);
    if (life->closed) return mtp_fail(MtpErrorKind::DeviceError, "session not open");
    return {};
  };
  if (auto ok = usable(); !ok) return tl::unexpected(ok.error());
  Triggered t = s.trigger(op, handle);
  if (t.delay > engine::Duration::zero()) {
    // Other threads can use the device, close the session or pull the plug while this call sleeps.
    lk.unlock();
    s.clock->sleep_for(t.delay);
    lk.lock();
  }
  if (t.hang) {
    // Both counters are read under the lock before the wait, so only a later change ends the
    // stall. If release_gen is 4 here, the call stays blocked until it differs from 4, the epoch
    // changes or the plug is out.
    const auto generation = s.release_gen;
    const auto epoch = s.epoch;
    ++s.stalled;
    // Wakes whoever waits on cv for the stalled count. Other stalled calls wake as well, but their
    // own predicates send them back to waiting.
    s.cv.notify_all();
    // Blocks (cv.wait gives the lock up) until released or the plug is pulled.
    s.cv.wait(lk, [&] { return s.release_gen != generation || s.epoch != epoch || !s.is_plugged; });
    --s.stalled;
  }
  // The lock may have been given up above. A session closed or cut off in that time fails here,
  // ahead of the fault's own error.
  if (auto ok = usable(); !ok) return tl::unexpected(ok.error());
  if (t.error) {
    // The lock is still held for the cut, and the caller gets the fault's error rather than a
    // plain Disconnected.
    if (t.unplug) s.cut();
    return tl::unexpected(*t.error);
  }
  return t;
}

// Copies the device info and capabilities under the lock, so capabilities() and device_info() need
// no lock later.
SimSession::SimSession(std::shared_ptr<DeviceState> state, std::uint64_t epoch)
    : state_(std::move(state)), life_(std::make_shared<SessionLife>(SessionLife{epoch, false})) {
  std::lock_guard lk(state_->mu);
  info_ = state_->info;
  caps_.move = state_->caps.move;
  caps_.rename = state_->caps.rename;
  caps_.partial_read = state_->caps.partial != PartialReads::None;
  caps_.partial_read_64 = state_->caps.partial == PartialReads::Bits64;
  library_windows_ = state_->caps.library_windows;
  window_surplus_ = state_->caps.window_surplus;
  // This is a raw pointer, so it has to be taken out again before the session is gone. close() and
  // the destructor both do that.
  state_->live_sessions.insert(this);
}

// After a successful close() the pointer is already out of the set and this erase does nothing.
SimSession::~SimSession() {
  std::lock_guard lk(state_->mu);
  state_->live_sessions.erase(this);
}

mtp::MtpResult<std::vector<mtp::StorageInfo>> SimSession::storages() {
  if (auto t = begin("storages", "storages", std::nullopt); !t) return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  std::vector<mtp::StorageInfo> out;
  for (const auto& s : state_->storages) out.push_back(s.info);
  return out;
}

mtp::MtpResult<mtp::StorageInfo> SimSession::storage(std::uint32_t storage_id) {
  if (auto t = begin("storage", fmt::format("storage {}", storage_id), std::nullopt); !t)
    return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  const auto* s = state_->storage(storage_id);
  if (!s) return mtp_fail(MtpErrorKind::NotFound);
  return s->info;
}

mtp::MtpResult<std::unique_ptr<mtp::Listing>> SimSession::list(std::uint32_t storage_id,
                                                               std::optional<std::uint32_t> parent) {
  // Key 0 stands for the top of the storage. It is not an object, so begin gets no handle for it
  // and the folder checks below are skipped.
  const auto key = parent_key(parent);
  auto t = begin("list", fmt::format("list {} {}", storage_id, parent_text(parent)),
                 key == 0 ? std::nullopt : std::optional(key));
  if (!t) return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  if (!state_->storage(storage_id)) return mtp_fail(MtpErrorKind::NotFound);
  if (key != 0) {
    const auto* folder = state_->object(key);
    if (!folder) return mtp_fail(MtpErrorKind::NotFound);
    // A folder that exists on another storage is refused like a file, as an invalid parent.
    if (!folder->info.is_folder() || folder->info.storage_id != storage_id)
      return mtp_fail(MtpErrorKind::DeviceError, "invalid parent object");
  }
  // The listing gets the same life_ as the session, so close() makes its later items fail too.
  return std::unique_ptr<mtp::Listing>(
      std::make_unique<SimListing>(state_, life_, state_->children(storage_id, key), t->list_abort));
}

mtp::MtpResult<mtp::ObjectInfo> SimSession::object_info(std::uint32_t handle) {
  auto t = begin("object_info", fmt::format("object_info {}", handle), handle);
  if (!t) return tl::unexpected(t.error());
  // Comes before the lookup, so the fault's error is returned even for a handle that does not
  // exist.
  if (t->undescribed) return tl::unexpected(*t->undescribed);
  std::lock_guard lk(state_->mu);
  const auto* o = state_->object(handle);
  if (!o) return mtp_fail(MtpErrorKind::NotFound);
  return o->info;
}

// The first failing check decides the error: a storage without read-write access gives
// AccessDenied even when the parent is also missing. A parent of 0 is the top of the storage and
// needs no check.
mtp::MtpStatus SimSession::check_destination(std::uint32_t storage_id, std::uint32_t parent) {
  const auto* s = state_->storage(storage_id);
  if (!s) return mtp_fail(MtpErrorKind::NotFound);
  if (s->info.access_capability != mtp::kAccessReadWrite) return mtp_fail(MtpErrorKind::AccessDenied);
  if (parent != 0) {
    const auto* p = state_->object(parent);
    if (!p) return mtp_fail(MtpErrorKind::NotFound);
    if (!p->info.is_folder() || p->info.storage_id != storage_id)
      return mtp_fail(MtpErrorKind::DeviceError, "invalid parent object");
  }
  return {};
}

mtp::MtpResult<std::uint32_t> SimSession::create_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                                        const std::string& name) {
  auto t = begin("create_folder", fmt::format("create_folder {} {} {}", storage_id, parent_text(parent), name),
                 parent);
  if (!t) return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  const auto key = parent_key(parent);
  if (auto ok = check_destination(storage_id, key); !ok) return tl::unexpected(ok.error());
  // A folder is inserted with null content, whereas an upload starts with empty content. plan_read
  // refuses objects whose content is null.
  auto handle = state_->insert(storage_id, key, name, mtp::kFormatAssociation, 0, nullptr);
  if (!handle) return mtp_fail(MtpErrorKind::DeviceError, handle.error().display());
  return *handle;
}

mtp::MtpStatus SimSession::delete_object(std::uint32_t handle) {
  if (auto t = begin("delete_object", fmt::format("delete_object {}", handle), handle); !t)
    return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  const auto* o = state_->object(handle);
  if (!o) return mtp_fail(MtpErrorKind::NotFound);
  const auto* s = state_->storage(o->info.storage_id);
  // Read-only storages (access 1) refuse deletion; access 2 allows it.
  if (s && s->info.access_capability == 0x0001) return mtp_fail(MtpErrorKind::AccessDenied);
  state_->erase(handle);
  return {};
}

mtp::MtpStatus SimSession::rename_object(std::uint32_t handle, const std::string& new_name) {
  if (auto t = begin("rename_object", fmt::format("rename_object {} {}", handle, new_name), handle); !t)
    return tl::unexpected(t.error());
  // Tested after begin, so an unsupported rename is still recorded and still meets its faults.
  if (!caps_.rename) return mtp_fail(MtpErrorKind::NotSupported);
  std::lock_guard lk(state_->mu);
  auto* o = state_->object(handle);
  if (!o) return mtp_fail(MtpErrorKind::NotFound);
  const auto* s = state_->storage(o->info.storage_id);
  if (s && s->info.access_capability != mtp::kAccessReadWrite) return mtp_fail(MtpErrorKind::AccessDenied);
  o->info.name = new_name;
  return {};
}

mtp::MtpStatus SimSession::move_object(std::uint32_t handle, std::uint32_t dest_storage, std::uint32_t dest_parent) {
  if (auto t = begin("move_object", fmt::format("move_object {} {} {}", handle, dest_storage, dest_parent), handle); !t)
    return tl::unexpected(t.error());
  if (!caps_.move) return mtp_fail(MtpErrorKind::NotSupported);
  std::lock_guard lk(state_->mu);
  auto* o = state_->object(handle);
  if (!o) return mtp_fail(MtpErrorKind::NotFound);
  const auto* from = state_->storage(o->info.storage_id);
  // A move takes the object away from its source, so that storage must be read-write as well as
  // the destination.
  if (from && from->info.access_capability != mtp::kAccessReadWrite) return mtp_fail(MtpErrorKind::AccessDenied);
  const auto key = parent_key(dest_parent);
  if (auto ok = check_destination(dest_storage, key); !ok) return tl::unexpected(ok.error());
  // Putting folder 5 under its own descendant 8 would make a loop that no longer hangs from the
  // root.
  if (key != 0 && state_->is_within(key, handle)) return mtp_fail(MtpErrorKind::DeviceError, "invalid parent object");
  // Saved now because the loop below overwrites storage_id on the moved objects.
  const auto source_storage = o->info.storage_id;
  state_->reparent(handle, key);
  if (source_storage != dest_storage) {
    // Only a move between storages changes free space. A folder holding files of 300 and 200 bytes
    // gives 500, since folders themselves count nothing.
    std::uint64_t bytes = 0;
    for (const auto h : state_->subtree(handle)) {
      auto& moved = state_->objects.at(h);
      moved.info.storage_id = dest_storage;
      if (!moved.info.is_folder()) bytes += moved.info.size;
    }
    // Capped so that the free space does not rise above the capacity.
    if (auto* s = state_->storage(source_storage); s && s->tracks_free)
      s->info.free_space = std::min(s->info.max_capacity, s->info.free_space + bytes);
    if (auto* d = state_->storage(dest_storage); d && d->tracks_free)
      d->info.free_space -= std::min(d->info.free_space, bytes);
  }
  return {};
}

mtp::MtpResult<std::vector<std::uint8_t>> SimSession::thumbnail(std::uint32_t handle) {
  if (auto t = begin("thumbnail", fmt::format("thumbnail {}", handle), handle); !t) return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  const auto* o = state_->object(handle);
  if (!o) return mtp_fail(MtpErrorKind::NotFound);
  // An existing object without a thumbnail is a DeviceError, which keeps it apart from an unknown
  // handle.
  if (!o->thumbnail) return mtp_fail(MtpErrorKind::DeviceError, "no thumbnail present");
  return *o->thumbnail;
}

// A second close() fails in begin with "session not open". After an unplug, begin fails as well
// and the destructor does the removal from live_sessions.
mtp::MtpStatus SimSession::close() {
  if (auto t = begin("close", "close", std::nullopt); !t) return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  life_->closed = true;
  state_->live_sessions.erase(this);
  return {};
}

}  // namespace porvale::sim::detail

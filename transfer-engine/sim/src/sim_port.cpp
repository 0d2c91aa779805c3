/*
 * Sets up, inspects and drives the simulated device. The methods work on one DeviceState, which
 * the sessions made by open share, and take its mutex to reach it. enumerate and open are the
 * calls of the device proper: they go through begin_call first, which can fail them, and read the
 * state under the lock afterwards. The getters return copies, so their results do not change with
 * the device. unplug, release_stalls and wait_for_stalled meet on the state's condition variable.
 */
#include "porvale/sim/sim_port.hpp"

#include <fmt/format.h>

#include "device_state.hpp"
#include "sim_session.hpp"

namespace porvale::sim {
namespace {

using engine::EngineError;
using engine::MtpErrorKind;

EngineError no_object(std::uint32_t handle) { return EngineError::other(fmt::format("no object {}", handle)); }

}  // namespace

// The state is held by shared_ptr because sessions keep it too and may outlive the port.
SimPort::SimPort(std::shared_ptr<engine::Clock> clock) : state_(std::make_shared<detail::DeviceState>(std::move(clock))) {}

SimPort::~SimPort() {
  // Wake any call still stalled, so no thread stays blocked on a device that is gone.
  unplug();
}

mtp::MtpResult<std::vector<engine::DeviceListing>> SimPort::enumerate() {
  if (auto t = detail::begin_call(*state_, nullptr, "enumerate", "enumerate", std::nullopt); !t)
    return tl::unexpected(t.error());
  std::lock_guard lk(state_->mu);
  std::vector<engine::DeviceListing> out;
  // The plug is looked at after begin_call, so a device unplugged during that call is noticed. An
  // unplugged port is no failure: the list is empty and leaves out the attached devices as well.
  if (!state_->is_plugged) return out;
  out.push_back(state_->listing);
  out.insert(out.end(), state_->attached.begin(), state_->attached.end());
  return out;
}

// The options have no effect here. The call fails with NoDeviceFound when unplugged, and with
// HeldExclusively when the capabilities ask for an exclusive claim and a session is live.
mtp::MtpResult<std::shared_ptr<mtp::Session>> SimPort::open(const mtp::OpenOptions& /*options*/) {
  if (auto t = detail::begin_call(*state_, nullptr, "open", "open", std::nullopt); !t)
    return tl::unexpected(t.error());
  std::uint64_t epoch = 0;
  {
    std::lock_guard lk(state_->mu);
    if (!state_->is_plugged) return mtp::mtp_fail(MtpErrorKind::NoDeviceFound);
    if (state_->caps.exclusive_claim && !state_->live_sessions.empty()) return mtp::mtp_fail(MtpErrorKind::HeldExclusively);
    // Read under the same lock as the plug check, so the epoch handed to the session belongs to
    // the connection that was just found plugged.
    epoch = state_->epoch;
  }
  return std::shared_ptr<mtp::Session>(std::make_shared<detail::SimSession>(state_, epoch));
}

void SimPort::set_device_info(mtp::DeviceInfo info) {
  std::lock_guard lk(state_->mu);
  state_->info = std::move(info);
}

void SimPort::set_listing(engine::DeviceListing listing) {
  std::lock_guard lk(state_->mu);
  state_->listing = std::move(listing);
}

void SimPort::add_attached(engine::DeviceListing listing) {
  std::lock_guard lk(state_->mu);
  state_->attached.push_back(std::move(listing));
}

void SimPort::set_capabilities(SimCapabilities capabilities) {
  std::lock_guard lk(state_->mu);
  state_->caps = capabilities;
}

mtp::DeviceInfo SimPort::device_info() const {
  std::lock_guard lk(state_->mu);
  return state_->info;
}

engine::Result<std::uint32_t> SimPort::add_storage(const SimStorageSpec& spec) {
  std::lock_guard lk(state_->mu);
  std::uint32_t id = spec.id;
  if (id == 0) {
    // Puts a running number in the upper 16 bits and 1 in the lower: 1 gives 0x00010001, 2 gives
    // 0x00020001. The loop passes over ids that a spec has already claimed.
    do id = (state_->next_storage++ << 16) | 1u;
    while (state_->storage(id));
  }
  // Can only fail for an id given in the spec, since the loop above ends on an unused one.
  if (state_->storage(id)) return engine::fail(EngineError::other(fmt::format("storage {} exists already", id)));
  detail::SimStorage s;
  s.info = {id, spec.description, spec.capacity, spec.free, spec.access};
  // Decided once from the initial value: a storage added with 0 free bytes has the flag off.
  s.tracks_free = spec.free != 0;
  state_->storages.push_back(std::move(s));
  return id;
}

engine::Result<std::uint32_t> SimPort::add_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                                  const std::string& name) {
  std::lock_guard lk(state_->mu);
  // A folder is stored with size 0 and null content; content() recognises it by that null.
  return state_->insert(storage_id, detail::parent_key(parent), name, mtp::kFormatAssociation, 0, nullptr);
}

engine::Result<std::uint32_t> SimPort::add_file(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                                const std::string& name, std::shared_ptr<const Content> content,
                                                std::optional<std::uint16_t> format) {
  // Null content marks a folder, so a file without content is refused before it reaches the tree.
  if (!content) return engine::fail(EngineError::other("a file needs content"));
  // Taken before the insert call, where `content` is moved away and could no longer be asked.
  const auto size = content->size();
  std::lock_guard lk(state_->mu);
  return state_->insert(storage_id, detail::parent_key(parent), name, format.value_or(mtp::format_for_name(name)),
                        size, std::move(content));
}

engine::Status SimPort::set_thumbnail(std::uint32_t handle, std::vector<std::uint8_t> bytes) {
  std::lock_guard lk(state_->mu);
  auto* o = state_->object(handle);
  if (!o) return engine::fail(no_object(handle));
  o->thumbnail = std::move(bytes);
  return {};
}

std::optional<mtp::ObjectInfo> SimPort::find(const std::string& path) const {
  std::lock_guard lk(state_->mu);
  const auto handle = state_->resolve(path);
  if (!handle) return std::nullopt;
  // The lock is held from resolving to copying, so the handle still exists when at() looks it up.
  return state_->objects.at(*handle).info;
}

std::optional<mtp::ObjectInfo> SimPort::find(std::uint32_t storage_id, const std::string& path) const {
  std::lock_guard lk(state_->mu);
  const auto handle = state_->resolve(storage_id, path);
  if (!handle) return std::nullopt;
  return state_->objects.at(*handle).info;
}

std::optional<mtp::ObjectInfo> SimPort::object(std::uint32_t handle) const {
  std::lock_guard lk(state_->mu);
  const auto* o = state_->object(handle);
  if (!o) return std::nullopt;
  return o->info;
}

std::vector<mtp::ObjectInfo> SimPort::children(std::uint32_t storage_id, std::optional<std::uint32_t> parent) const {
  std::lock_guard lk(state_->mu);
  std::vector<mtp::ObjectInfo> out;
  for (const auto h : state_->children(storage_id, detail::parent_key(parent))) out.push_back(state_->objects.at(h).info);
  return out;
}

std::vector<mtp::StorageInfo> SimPort::storages() const {
  std::lock_guard lk(state_->mu);
  std::vector<mtp::StorageInfo> out;
  for (const auto& s : state_->storages) out.push_back(s.info);
  return out;
}

std::size_t SimPort::object_count() const {
  std::lock_guard lk(state_->mu);
  return state_->objects.size();
}

// Copies only the pointer under the lock and reads the bytes after releasing it, so a slow read
// does not hold up other calls. The shared pointer keeps the content alive even if the object is
// deleted meanwhile.
engine::Result<std::vector<std::uint8_t>> SimPort::content(std::uint32_t handle) const {
  std::shared_ptr<const Content> content;
  {
    std::lock_guard lk(state_->mu);
    const auto* o = state_->object(handle);
    if (!o) return engine::fail(no_object(handle));
    if (!o->content) return engine::fail(EngineError::other(fmt::format("object {} is a folder", handle)));
    content = o->content;
  }
  auto bytes = read_all(*content);
  if (!bytes) return engine::fail(bytes.error());
  return std::move(*bytes);
}

engine::Result<std::vector<std::uint8_t>> SimPort::content(const std::string& path) const {
  // find() and content() lock one after the other. An object deleted in between gives the "no
  // object" error of the handle overload.
  const auto info = find(path);
  if (!info) return engine::fail(EngineError::other(fmt::format("no object at {}", path)));
  return content(info->handle);
}

// Repeated calls cut the device only once, but waiters are woken each time so that they check
// their condition again.
void SimPort::unplug() {
  std::lock_guard lk(state_->mu);
  if (state_->is_plugged) state_->cut();
  state_->cv.notify_all();
}

void SimPort::plug() {
  std::lock_guard lk(state_->mu);
  // Plugging in a device that is already plugged changes nothing and tells no listener.
  if (state_->is_plugged) return;
  state_->is_plugged = true;
  // Called with the mutex still held, after the flag is set.
  state_->tell_plug_listeners();
}

bool SimPort::plugged() const {
  std::lock_guard lk(state_->mu);
  return state_->is_plugged;
}

std::uint64_t SimPort::add_plug_listener(PlugListener listener) {
  std::lock_guard lk(state_->mu);
  // Ids count up and are not handed out again on removal, so an old id cannot remove a newer
  // listener.
  const std::uint64_t id = state_->next_listener_id++;
  state_->plug_listeners.emplace(id, std::move(listener));
  return id;
}

// An id that is unknown or already removed is ignored.
void SimPort::remove_plug_listener(std::uint64_t id) {
  std::lock_guard lk(state_->mu);
  state_->plug_listeners.erase(id);
}

std::size_t SimPort::open_sessions() const {
  std::lock_guard lk(state_->mu);
  return state_->live_sessions.size();
}

engine::Status SimPort::add_fault(const nlohmann::json& fault) {
  std::lock_guard lk(state_->mu);
  // Malformed JSON can throw while the fault is parsed; the caller gets an error result instead,
  // and the guard releases the lock either way.
  try {
    return state_->add_fault(fault);
  } catch (const nlohmann::json::exception& e) {
    return engine::fail(EngineError::other(fmt::format("fault: {}", e.what())));
  }
}

// Drops the script but wakes nobody: a call that is already stalled needs release_stalls or
// unplug.
void SimPort::clear_faults() {
  std::lock_guard lk(state_->mu);
  state_->faults.clear();
}

void SimPort::release_stalls() {
  std::lock_guard lk(state_->mu);
  // Raising a number instead of setting a flag leaves nothing to reset before the next stall.
  ++state_->release_gen;
  state_->cv.notify_all();
}

std::size_t SimPort::stalled_calls() const {
  std::lock_guard lk(state_->mu);
  return state_->stalled;
}

bool SimPort::wait_for_stalled(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(state_->mu);
  // Returns true at once if `n` calls are stalled already, and false if the timeout passes first.
  // The mutex is free during the wait, so other threads can go on to stall.
  return state_->cv.wait_for(lk, timeout, [&] { return state_->stalled >= n; });
}

void SimPort::record_requests(bool on) {
  std::lock_guard lk(state_->mu);
  state_->recording = on;
  // Switching off discards the record together with its memory; switching on keeps the lines
  // already there.
  if (!on) std::vector<std::string>().swap(state_->requests);
}

bool SimPort::recording_requests() const {
  std::lock_guard lk(state_->mu);
  return state_->recording;
}

std::vector<std::string> SimPort::requests() const {
  std::lock_guard lk(state_->mu);
  return state_->requests;
}

// Compares only the start of each line, so an empty prefix counts them all.
std::size_t SimPort::count_requests(std::string_view prefix) const {
  std::lock_guard lk(state_->mu);
  std::size_t n = 0;
  for (const auto& r : state_->requests)
    if (std::string_view(r).starts_with(prefix)) ++n;
  return n;
}

void SimPort::clear_requests() {
  std::lock_guard lk(state_->mu);
  // clear() would keep the list's capacity.
  std::vector<std::string>().swap(state_->requests);
}

// Estimates the heap memory of the record from capacities, not from the lengths in use, so
// reserved space counts too.
std::size_t SimPort::request_record_bytes() const {
  std::lock_guard lk(state_->mu);
  std::size_t bytes = state_->requests.capacity() * sizeof(std::string);
  // A line longer than the string's own small buffer has a block of its own.
  const std::size_t inline_chars = std::string().capacity();
  // The extra byte is for the terminator. Where the inline capacity is 15, a line with capacity 40
  // adds 41 bytes and one with capacity 15 adds none.
  for (const auto& r : state_->requests)
    if (r.capacity() > inline_chars) bytes += r.capacity() + 1;
  return bytes;
}

}  // namespace porvale::sim

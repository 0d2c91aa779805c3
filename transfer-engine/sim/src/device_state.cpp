/*
 * Keeps the device's Object tree, plug state and scripted faults, for callers that already hold
 * the mutex. Objects live in one map by handle, and a second map lists each parent's children;
 * insert, erase and reparent change both together, while children, resolve and subtree rely on
 * them agreeing. Faults are stored by add_fault, matched and counted by trigger for a call, and
 * retired by spend. A cut raises the epoch, which ends every session opened before it.
 */
#include "device_state.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace porvale::sim::detail {
namespace {

using engine::EngineError;

// Empty parts are dropped, so "/DCIM//a.jpg" gives "DCIM" and "a.jpg". The parts are views into
// the caller's text and must not outlive it.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

void DeviceState::cut() {
  const bool was_plugged = is_plugged;
  is_plugged = false;
  // Since connected() compares epochs, a later plug-in cannot revive a session opened before this
  // cut.
  ++epoch;
  live_sessions.clear();
  cv.notify_all();
  if (was_plugged) tell_plug_listeners();
}

void DeviceState::tell_plug_listeners() const {
  if (plug_listeners.empty()) return;
  std::vector<engine::DeviceListing> devices{listing};
  devices.insert(devices.end(), attached.begin(), attached.end());
  for (const auto& [id, listener] : plug_listeners) listener(is_plugged, devices);
}

SimStorage* DeviceState::storage(std::uint32_t id) {
  const auto it = std::find_if(storages.begin(), storages.end(), [&](const SimStorage& s) { return s.info.id == id; });
  return it == storages.end() ? nullptr : &*it;
}

SimObject* DeviceState::object(std::uint32_t handle) {
  const auto it = objects.find(handle);
  return it == objects.end() ? nullptr : &it->second;
}

std::vector<std::uint32_t> DeviceState::children(std::uint32_t storage_id, std::uint32_t parent) const {
  std::vector<std::uint32_t> found;
  const auto it = below.find(parent);
  if (it == below.end()) return found;
  // The entry for parent 0 mixes the top levels of all storages, hence the filter by storage.
  for (const auto handle : it->second)
    if (objects.at(handle).info.storage_id == storage_id) found.push_back(handle);
  return found;
}

std::optional<std::uint32_t> DeviceState::resolve(std::uint32_t storage_id, std::string_view path) const {
  std::uint32_t at = 0;
  const auto parts = split_path(path);
  if (parts.empty()) return std::nullopt;
  for (const auto part : parts) {
    std::optional<std::uint32_t> next;
    for (const auto handle : children(storage_id, at))
      if (objects.at(handle).info.name == part) {
        next = handle;
        break;
      }
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

std::optional<std::uint32_t> DeviceState::resolve(const std::string& path) const {
  std::string_view rest = path;
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  const auto slash = rest.find('/');
  const auto description = rest.substr(0, slash);
  // The first storage with the description decides; a failed lookup there does not go on to a
  // later one of the same name. A path of only the storage gives nullopt, as a storage is not an
  // Object.
  for (const auto& s : storages)
    if (s.info.description == description)
      return slash == std::string_view::npos ? std::nullopt : resolve(s.info.id, rest.substr(slash + 1));
  return std::nullopt;
}

bool DeviceState::is_within(std::uint32_t handle, std::uint32_t ancestor) const {
  std::set<std::uint32_t> seen;
  // Climbs parent by parent to the top level, 0. A handle met twice means a cycle, and the walk
  // then ends with false instead of looping.
  while (handle != 0 && seen.insert(handle).second) {
    if (handle == ancestor) return true;
    const auto it = objects.find(handle);
    if (it == objects.end()) return false;
    handle = it->second.info.parent;
  }
  return false;
}

std::vector<std::uint32_t> DeviceState::subtree(std::uint32_t handle) const {
  std::vector<std::uint32_t> out;
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> stack{handle};
  while (!stack.empty()) {
    const auto h = stack.back();
    stack.pop_back();
    // Skips a handle without an Object and one already taken, so a cycle ends and an unknown start
    // gives an empty list.
    if (!objects.contains(h) || !seen.insert(h).second) continue;
    out.push_back(h);
    if (const auto it = below.find(h); it != below.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
  }
  return out;
}

engine::Result<std::uint32_t> DeviceState::insert(std::uint32_t storage_id, std::uint32_t parent,
                                                  const std::string& name, std::uint16_t format,
                                                  std::uint64_t size, std::shared_ptr<const Content> content) {
  if (!storage(storage_id)) return engine::fail(EngineError::other(fmt::format("no storage {}", storage_id)));
  if (parent != 0) {
    const auto* p = object(parent);
    if (!p || p->info.storage_id != storage_id || !p->info.is_folder())
      return engine::fail(EngineError::other(fmt::format("no folder {} on storage {}", parent, storage_id)));
  }
  SimObject o;
  // A handle is used up only after the checks above, so a refused insert leaves no gap in the
  // numbers.
  o.info.handle = next_handle++;
  o.info.parent = parent;
  o.info.storage_id = storage_id;
  o.info.name = name;
  o.info.size = size;
  o.info.format = format;
  o.info.association_type = format == mtp::kFormatAssociation ? mtp::kAssociationGenericFolder : 0;
  o.content = std::move(content);
  const auto handle = o.info.handle;
  objects.emplace(handle, std::move(o));
  below[parent].insert(handle);
  return handle;
}

void DeviceState::erase(std::uint32_t handle) {
  for (const auto h : subtree(handle)) {
    auto& o = objects.at(h);
    // Only files give space back, only where free space is tracked, and only up to the capacity:
    // with 100 in all and 90 free, erasing 20 gives 100, not 110.
    if (auto* s = storage(o.info.storage_id); s && s->tracks_free && !o.info.is_folder())
      s->info.free_space = std::min(s->info.max_capacity, s->info.free_space + o.info.size);
    if (const auto it = below.find(o.info.parent); it != below.end()) {
      it->second.erase(h);
      if (it->second.empty()) below.erase(it);
    }
    objects.erase(h);
  }
}

// The handle must exist, or at() throws. The new parent is not checked, which is what lets a
// "parent" fault build a cycle; the storage id stays as it was.
void DeviceState::reparent(std::uint32_t handle, std::uint32_t parent) {
  auto& info = objects.at(handle).info;
  if (const auto it = below.find(info.parent); it != below.end()) {
    it->second.erase(handle);
    if (it->second.empty()) below.erase(it);
  }
  info.parent = parent;
  below[parent].insert(handle);
}

engine::Status DeviceState::add_fault(const nlohmann::json& j) {
  const Resolver resolver = [this](const std::string& path) { return resolve(path); };
  // This type is carried out at once on the tree and never enters the fault list, so trigger does
  // not see it and it takes no "call" count.
  if (j.is_object() && j.value("fault", std::string()) == "parent") {
    // A tree fault: the Object reports `parent` from now on (itself, or a folder below it,
    // gives the cycle a broken device can report).
    for (const auto& [key, value] : j.items())
      if (key != "fault" && key != "object" && key != "handle" && key != "parent")
        return engine::fail(EngineError::other(fmt::format("fault: unknown key \"{}\" for a \"parent\" fault", key)));
    auto handle = object_ref(j, j.contains("handle") ? "handle" : "object", resolver);
    if (!handle) return engine::fail(handle.error());
    auto parent = object_ref(j, "parent", resolver);
    if (!parent) return engine::fail(parent.error());
    if (!*handle || !*parent || !objects.contains(**handle))
      return engine::fail(EngineError::other("fault: a \"parent\" fault needs an existing \"object\" and a \"parent\""));
    reparent(**handle, **parent);
    return {};
  }
  auto fault = parse_fault(j, resolver);
  if (!fault) return engine::fail(fault.error());
  fault->id = next_fault_id++;
  faults.push_back(std::move(*fault));
  return {};
}

// Merges the faults that fire on this call into one result. For an error, undescribed, list_abort
// or upload_fail the first in list order wins, delays add up, and the earliest disconnect and
// shortest delivery count: latencies of 100 and 50 ms give 150, deliveries of 10 and 5 give 5.
Triggered DeviceState::trigger(std::string_view op, std::optional<std::uint32_t> handle) {
  Triggered t;
  for (auto& f : faults) {
    // acts_on comes first because fires() counts the call as a side effect. A fault that loses to
    // an earlier one is still counted.
    if (!acts_on(f.type, op) || !f.fires(op, handle)) continue;
    switch (f.type) {
      case FaultType::Error:
        if (!t.error) {
          t.error = f.error;
          t.unplug = f.unplug;
        }
        break;
      case FaultType::Latency: t.delay += f.delay; break;
      case FaultType::Hang: t.hang = true; break;
      case FaultType::Disconnect:
        if (!t.disconnect || f.at_byte < t.disconnect->first) t.disconnect = std::pair{f.at_byte, f.id};
        break;
      case FaultType::Short: t.deliver = std::min(t.deliver.value_or(f.deliver), f.deliver); break;
      case FaultType::Long: t.extra = std::max(t.extra, f.extra); break;
      case FaultType::Corrupt: t.corrupt.emplace_back(f.from, f.length); break;
      case FaultType::Undescribed:
        if (!t.undescribed) t.undescribed = f.error;
        break;
      case FaultType::ListAbort:
        if (!t.list_abort) t.list_abort = std::pair{f.after, f.error};
        break;
      case FaultType::UploadFail:
        if (!t.upload_fail) t.upload_fail = f;
        break;
    }
  }
  return t;
}

// A spent fault stays in the list, but fires() returns false for it from then on. An id that is
// not in the list is ignored.
void DeviceState::spend(std::uint64_t fault_id) {
  for (auto& f : faults)
    if (f.id == fault_id) f.spent = true;
}

}  // namespace porvale::sim::detail

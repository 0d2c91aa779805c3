/*
 * Runs single requests on a device's objects: look up, create folder, delete, rename. Handles and
 * parents are first narrowed from u64 to 32 bits, so one above 4294967295 fails as NotFound before
 * the device is asked. The session call then runs through the device's core, and its error is
 * handed on unchanged.
 */
#include "porvale/engine/object_requests.hpp"

#include "port_ids.hpp"

namespace porvale::engine {

Result<mtp::ObjectInfo> object_info(const Device& device, std::uint64_t handle) {
  auto id = port_id(handle);
  if (!id) return fail(id.error());
  auto info = device.core().run([&](mtp::Session& s) { return s.object_info(*id); });
  if (!info) return fail(info.error());
  return std::move(*info);
}

Result<std::uint64_t> create_folder(const Device& device, const mtp::StorageInfo& storage,
                                    std::optional<std::uint64_t> parent, const std::string& name) {
  // Without a parent this stays nullopt, the top level; only a given parent can fail here.
  auto folder = port_parent(parent);
  if (!folder) return fail(folder.error());
  auto made = device.core().run([&](mtp::Session& s) { return s.create_folder(storage.id, *folder, name); });
  if (!made) return fail(made.error());
  return std::uint64_t{*made};
}

Status delete_object(const Device& device, std::uint64_t handle) {
  auto id = port_id(handle);
  if (!id) return fail(id.error());
  auto deleted = device.core().run([&](mtp::Session& s) { return s.delete_object(*id); });
  if (!deleted) return fail(deleted.error());
  return {};
}

Status rename_object(const Device& device, std::uint64_t handle, const std::string& name) {
  auto id = port_id(handle);
  if (!id) return fail(id.error());
  auto renamed = device.core().run([&](mtp::Session& s) { return s.rename_object(*id, name); });
  if (!renamed) return fail(renamed.error());
  return {};
}

}  // namespace porvale::engine

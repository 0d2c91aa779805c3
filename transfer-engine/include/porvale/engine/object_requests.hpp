// The requests about one Object: describe it, make a folder, delete it, rename it. Each
// is one request of the session (under its mutex, with the MTP library's own timeout);
// a handle or parent the protocol's 32 bits cannot carry names nothing on the device and
// fails as not found before anything is asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

// A command that names an Object with a storage it is not on changes nothing ({} = its name).
inline constexpr std::string_view kOnAnotherStorage = "{} is on another storage of this Device than the one given.";

// The Object's description (GetObjectInfo).
[[nodiscard]] Result<mtp::ObjectInfo> object_info(const Device& device, std::uint64_t handle);

// A new folder `name` in `parent` (nullopt = the storage's top level); its handle.
[[nodiscard]] Result<std::uint64_t> create_folder(const Device& device, const mtp::StorageInfo& storage,
                                                  std::optional<std::uint64_t> parent, const std::string& name);

[[nodiscard]] Status delete_object(const Device& device, std::uint64_t handle);

[[nodiscard]] Status rename_object(const Device& device, std::uint64_t handle, const std::string& name);

}  // namespace porvale::engine

// Folder listings as the engine's own operations use them: the collected listing (what
// the device described, and what it would not), and the plain listing of the upload's
// name checks (the described Objects only). The walks for the page, the storages, the
// name check and the folder size are members of Device (device.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

struct CollectedListing {
  std::vector<mtp::ObjectInfo> described;    // in the device's order
  std::vector<mtp::Undescribed> undescribed;  // in the order the library reported them
};

// One folder of a storage (nullopt = top level), read to its end. Each item is its own
// session request, so other handles' requests interleave with a long listing.
[[nodiscard]] Result<CollectedListing> collect_listing(const Device& device, std::uint64_t storage_id,
                                                       std::optional<std::uint64_t> parent);

// The described Objects of one folder; fails only when the listing as a whole fails.
[[nodiscard]] Result<std::vector<mtp::ObjectInfo>> plain_listing(const Device& device, const mtp::StorageInfo& storage,
                                                                std::optional<std::uint64_t> parent);

}  // namespace porvale::engine

// Storage ids and Object handles travel through the engine as u64 and reach the MTP
// library as the protocol's 32-bit numbers; a number the protocol cannot carry names
// nothing on the device.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "porvale/engine/error.hpp"

namespace porvale::engine {

inline Result<std::uint32_t> port_id(std::uint64_t id) {
  if (id > std::numeric_limits<std::uint32_t>::max()) return fail(EngineError::mtp(MtpErrorKind::NotFound));
  return static_cast<std::uint32_t>(id);
}

// An optional parent folder; nullopt (the top level) stays nullopt.
inline Result<std::optional<std::uint32_t>> port_parent(std::optional<std::uint64_t> parent) {
  if (!parent) return std::optional<std::uint32_t>{};
  auto id = port_id(*parent);
  if (!id) return fail(id.error());
  return std::optional<std::uint32_t>(*id);
}

}  // namespace porvale::engine

// The storage root and its numbers. The protocol has two of them: ObjectInfo names the
// parent of a top-level Object 0, and listings, uploads and new folders name the root
// 0xFFFFFFFF (the same number means "every Object" to DeleteObject and requests like it).
// The engine passes the root on as no folder at all; every part that reads or sends a
// parent (the engine, the app, the simulator and the libmtp adapter) asks these rules.
#pragma once

#include <cstdint>
#include <optional>

namespace porvale::engine {

// The protocol's root as a parent folder, and its "every Object".
inline constexpr std::uint32_t kRootHandle = 0xFFFFFFFFu;

// Whether a parent handle, as a device or the page gives it, is the storage root.
[[nodiscard]] constexpr bool is_root(std::uint64_t parent) { return parent == 0 || parent == kRootHandle; }
[[nodiscard]] constexpr bool is_root(std::optional<std::uint64_t> parent) { return !parent || is_root(*parent); }

// A parent folder as the engine carries it: nullopt for the root, whichever number named it.
[[nodiscard]] constexpr std::optional<std::uint64_t> folder_or_root(std::optional<std::uint64_t> parent) {
  if (is_root(parent)) return std::nullopt;
  return parent;
}

// A parent folder as ObjectInfo has it: 0 for the root.
[[nodiscard]] constexpr std::uint64_t parent_number(std::optional<std::uint64_t> parent) {
  return is_root(parent) ? 0 : *parent;
}

}  // namespace porvale::engine

// Pure rules of the libmtp adapter: where a device sits on the bus (the location id),
// USB string descriptors, and which parent handle each libmtp call is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "porvale/engine/root_folder.hpp"

namespace porvale::mtp::libmtp_detail {

using engine::kRootHandle;

// Location id of a device: the bus number in bits 40-47 and the port path below it, one
// byte per level, the port on the root hub in bits 32-39, the next hub's port in bits
// 24-31 and so on. Five levels fit; the ports of a sixth and seventh level (five hubs in a
// chain) are folded into the lowest byte, so the id stays one number but two such deep
// devices may share it. It stays below 2^48, so the page's JavaScript numbers hold it
// exactly.
[[nodiscard]] std::uint64_t pack_location_id(std::uint8_t bus, std::span<const std::uint8_t> ports);

// The text of a USB string descriptor (bLength, bDescriptorType 3, UTF-16LE) as UTF-8.
// Unpaired surrogates become U+FFFD; nullopt when the bytes are not a string descriptor.
[[nodiscard]] std::optional<std::string> decode_string_descriptor(std::span<const std::uint8_t> bytes);

// The parent given to libmtp when creating an Object (upload or new folder). libmtp
// sends parent 0 on as "the device chooses" and, for uploads, first redirects it to a
// default folder by file type (music, pictures, ...), so the storage root is always the
// protocol's 0xFFFFFFFF, whichever of its numbers the engine passed.
[[nodiscard]] constexpr std::uint32_t creation_parent(std::optional<std::uint32_t> parent) {
  return engine::is_root(parent) ? kRootHandle : *parent;
}

// The parent of a folder listing (GetObjectHandles). Its parameter 0 asks for every
// Object of the storage at any depth, so the top level is always 0xFFFFFFFF.
[[nodiscard]] constexpr std::uint32_t listing_parent(std::optional<std::uint32_t> parent) {
  return creation_parent(parent);
}

// The destination parent of MoveObject: the protocol names a storage's root 0 there,
// which is also what the engine passes; 0xFFFFFFFF is taken as the root as well.
[[nodiscard]] constexpr std::uint32_t move_parent(std::uint32_t dest_parent) {
  return static_cast<std::uint32_t>(engine::parent_number(dest_parent));
}

}  // namespace porvale::mtp::libmtp_detail

// Handles the page sends. Two numbers of the protocol belong to no single Object: 0 (the
// parent of a top-level Object, no Object at all) and 0xFFFFFFFF (the root as a parent,
// and "every Object" to DeleteObject and requests like it). A command about one Object
// refuses them, and any number the protocol cannot carry, before the device is asked. As
// a parent folder both stand for the storage root, as they do to the device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace porvale::app::session {

// `handle` when it may name one Object; otherwise the text that refuses the command.
[[nodiscard]] tl::expected<std::uint64_t, std::string> one_object(std::uint64_t handle);

// A parent folder as the engine takes it: nullopt for the storage root however it was
// named; a number the protocol cannot carry is refused.
[[nodiscard]] tl::expected<std::optional<std::uint64_t>, std::string> folder_or_root(
    std::optional<std::uint64_t> parent);

}  // namespace porvale::app::session

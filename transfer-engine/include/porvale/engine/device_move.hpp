// Moving Objects within the device: a list of Objects of one storage into one folder of
// the same device (on that storage or another of its storages), each with the MTP move
// request, which the device carries out by itself. Before each move three kinds are
// refused: an Object moved into itself, a folder moved into a folder inside itself, and
// an Object whose name is already taken in the destination. The list is worked through in
// order; the first refusal or failure stops it, and what had moved stays moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::engine {

inline constexpr std::string_view kCannotMove = "this Device cannot move Objects between its own folders";
inline constexpr std::string_view kParentChainRepeats =
    "this Device reports a folder as its own parent, so where a move would land cannot be worked out";
// Other moves kept taking the Object ({}) to other folders while this one waited for them.
inline constexpr std::string_view kKeptMoving = "{} kept moving to other folders meanwhile, so it was not moved.";

// Moves `handles` of the storage `storage_id` into `dest_parent` (none = the root) of the
// storage `dest_storage_id`, and answers how many Objects moved. An Object already in the
// destination folder is passed over without a request and is not counted. On a failure
// whose text does not say how many had moved (the device's own errors keep their kind),
// `moved_untold`, when given, receives that number; it is 0 otherwise.
[[nodiscard]] Result<std::uint64_t> move_objects(const Device& device, std::uint64_t storage_id,
                                                 const std::vector<std::uint64_t>& handles,
                                                 std::uint64_t dest_storage_id,
                                                 std::optional<std::uint64_t> dest_parent,
                                                 std::uint64_t* moved_untold = nullptr);

}  // namespace porvale::engine

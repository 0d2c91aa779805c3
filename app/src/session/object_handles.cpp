/*
 * Both checks look at the 64-bit number alone and share one refusal text, so a bad handle costs no
 * device request.
 */
#include "session/object_handles.hpp"

#include <limits>

#include <fmt/format.h>

#include "porvale/engine/root_folder.hpp"

namespace porvale::app::session {
namespace {

std::string names_no_object(std::uint64_t handle) {
  return fmt::format("Handle {} does not name a single Object on the Device.", handle);
}

}  // namespace

tl::expected<std::uint64_t, std::string> one_object(std::uint64_t handle) {
  if (engine::is_root(handle) || handle > engine::kRootHandle) return tl::unexpected(names_no_object(handle));
  return handle;
}

tl::expected<std::optional<std::uint64_t>, std::string> folder_or_root(std::optional<std::uint64_t> parent) {
  // Only the range is checked here: 4294967295 passes on to the engine's folder_or_root,
  // 4294967296 is refused, and an absent parent skips the test.
  if (parent && *parent > std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(names_no_object(*parent));
  return engine::folder_or_root(parent);
}

}  // namespace porvale::app::session

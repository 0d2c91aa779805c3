#include "session/object_handles.hpp"

#include <limits>

#include <fmt/format.h>

namespace porvale::app::session {
namespace {

// The protocol's handle for the root as a parent, and for all Objects at once.
constexpr std::uint64_t kAllObjects = 0xFFFFFFFFu;

std::string names_no_object(std::uint64_t handle) {
  return fmt::format("Handle {} does not name a single Object on the Device.", handle);
}

}  // namespace

tl::expected<std::uint64_t, std::string> one_object(std::uint64_t handle) {
  if (handle == 0 || handle >= kAllObjects) return tl::unexpected(names_no_object(handle));
  return handle;
}

tl::expected<std::optional<std::uint64_t>, std::string> folder_or_root(std::optional<std::uint64_t> parent) {
  if (!parent || *parent == 0 || *parent == kAllObjects) return std::optional<std::uint64_t>{};
  if (*parent > std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(names_no_object(*parent));
  return parent;
}

}  // namespace porvale::app::session

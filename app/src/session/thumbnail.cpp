// "thumbnail": the thumbnail the device keeps for one Object, as a data URL an image
// element shows directly.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "session/base64.hpp"
#include "session/commands.hpp"
#include "session/object_handles.hpp"
#include "session/session.hpp"

namespace porvale::app::session {
namespace {

constexpr std::string_view kEmptyThumbnail = "the Device returned an empty thumbnail";

// PNG when the bytes start with the first four bytes of the PNG signature; anything else
// is labelled JPEG, whatever it holds.
std::string_view thumbnail_mime(std::span<const std::uint8_t> bytes) {
  constexpr std::array<std::uint8_t, 4> kPng{0x89, 0x50, 0x4E, 0x47};
  if (bytes.size() >= kPng.size() && std::equal(kPng.begin(), kPng.end(), bytes.begin())) return "image/png";
  return "image/jpeg";
}

}  // namespace

shell::CommandResult thumbnail(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::uint64_t object_handle) {
  auto session = current_device(*state);
  if (!session) return tl::unexpected(session.error());
  auto object = one_object(object_handle);
  if (!object) return tl::unexpected(std::move(object.error()));
  auto fetched =
      run_on(std::move(session->device), [&](const engine::Device& d) { return d.thumbnail(storage_id, *object); });
  auto bytes = wire(app, *state, session->epoch, std::move(fetched));
  if (!bytes) return tl::unexpected(bytes.error());
  // An empty answer is the device's, not the link's: the session stays open.
  if (bytes->empty()) return tl::unexpected(std::string(kEmptyThumbnail));
  return shell::Json(fmt::format("data:{};base64,{}", thumbnail_mime(*bytes), base64_encode(*bytes)));
}

}  // namespace porvale::app::session

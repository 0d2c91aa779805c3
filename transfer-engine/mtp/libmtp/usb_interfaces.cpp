/*
 * Judges interfaces from descriptor data alone, with has_mtp_endpoints as the shared test behind
 * both the choice of an interface and the verdict that a device has none.
 */
#include "usb_interfaces.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

constexpr std::uint8_t kTransferTypeMask = 0x03;
constexpr std::uint8_t kTransferBulk = 0x02;
constexpr std::uint8_t kTransferInterrupt = 0x03;
constexpr std::uint8_t kEndpointIn = 0x80;

}  // namespace

bool has_mtp_endpoints(const UsbAltSetting& alt) {
  bool bulk_in = false, bulk_out = false, interrupt = false;
  for (const auto& ep : alt.endpoints) {
    const auto type = ep.attributes & kTransferTypeMask;
    // Types are compared whole because interrupt (3) also contains the bulk bit (2). Address 0x81
    // sets bulk_in, 0x02 sets bulk_out.
    if (type == kTransferBulk) ((ep.address & kEndpointIn) ? bulk_in : bulk_out) = true;
    if (type == kTransferInterrupt) interrupt = true;
  }
  return bulk_in && bulk_out && interrupt;
}

std::optional<std::uint8_t> mtp_interface_number(const UsbConfiguration& config) {
  std::optional<std::uint8_t> candidate;
  for (const auto& intf : config.interfaces) {
    if (intf.alt_settings.empty()) continue;
    // Later settings are ignored here but count in lacks_mtp_interface, so a device may yield no
    // number and still not be reported as lacking MTP.
    const UsbAltSetting& alt = intf.alt_settings.front();
    if (!has_mtp_endpoints(alt)) continue;
    if (alt.interface_class == kClassStillImage) return alt.interface_number;
    // The first match is only kept in reserve, since a Still Image interface further on must win.
    if (!candidate) candidate = alt.interface_number;
  }
  return candidate;
}

// Checks the class alone, so it can be true where mtp_interface_number finds nothing.
bool has_still_image_interface(const UsbConfiguration& config) {
  for (const auto& intf : config.interfaces) {
    for (const auto& alt : intf.alt_settings) {
      if (alt.interface_class == kClassStillImage) return true;
    }
  }
  return false;
}

bool lacks_mtp_interface(std::span<const UsbConfiguration> configs) {
  if (configs.empty()) return false;  // nothing read: cannot tell
  for (const auto& config : configs) {
    for (const auto& intf : config.interfaces) {
      for (const auto& alt : intf.alt_settings) {
        if (has_mtp_endpoints(alt)) return false;
      }
    }
  }
  return true;
}

}  // namespace porvale::mtp::libmtp_detail

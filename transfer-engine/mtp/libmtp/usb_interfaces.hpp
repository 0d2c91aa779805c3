// The USB interfaces a device offers, as read from its configuration descriptors, and the
// rules over them (pure): which interface libmtp would claim, whether the device has a
// Still Image interface, and whether it certainly offers no interface MTP could run on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace porvale::mtp::libmtp_detail {

struct UsbEndpoint {
  std::uint8_t address = 0;     // bEndpointAddress: bit 7 set for IN
  std::uint8_t attributes = 0;  // bmAttributes: the transfer type in bits 0-1
};

// One alternate setting of an interface.
struct UsbAltSetting {
  std::uint8_t interface_number = 0;
  std::uint8_t interface_class = 0;
  std::vector<UsbEndpoint> endpoints;
};

struct UsbInterface {
  std::vector<UsbAltSetting> alt_settings;
};

struct UsbConfiguration {
  std::vector<UsbInterface> interfaces;
};

inline constexpr std::uint8_t kClassStillImage = 0x06;

// MTP (and PTP) run over one interface with a bulk-in, a bulk-out and an interrupt
// endpoint; libmtp uses no other kind of interface, whatever its class.
[[nodiscard]] bool has_mtp_endpoints(const UsbAltSetting& alt);

// The interface libmtp will claim in this configuration: the first setting of an
// interface with the MTP endpoints, a Still Image class one before any other. nullopt
// when there is none.
[[nodiscard]] std::optional<std::uint8_t> mtp_interface_number(const UsbConfiguration& config);

// Whether any setting of any interface is of the Still Image (PTP/MTP) class.
[[nodiscard]] bool has_still_image_interface(const UsbConfiguration& config);

// True only when the device certainly offers nothing MTP could run on: its
// configurations were read (at least one) and no setting of any interface in any of them
// has the MTP endpoints. A phone that is only charging looks like that (no interface at
// all, or a serial, mass-storage or debugging interface without the interrupt endpoint).
[[nodiscard]] bool lacks_mtp_interface(std::span<const UsbConfiguration> configs);

}  // namespace porvale::mtp::libmtp_detail

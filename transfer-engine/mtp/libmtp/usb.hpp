// What the adapter asks of libusb directly, beside libmtp: a device's USB strings and
// port path, whether it is still on the bus, and whether another process holds it.
// One libusb context serves these for the whole process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "porvale/mtp/port.hpp"

struct libusb_device;

namespace porvale::mtp::libmtp_detail {

// A device's place on the bus while it is attached (the address changes on every plug-in).
struct UsbAddress {
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
};

// The listing of one USB device: its ids, its product and serial strings (absent when the
// device has none, or when they cannot be read) and its location id.
[[nodiscard]] DeviceListing describe_usb_device(libusb_device* device);

// The listing of the device at `where`; nullopt when no device is there.
[[nodiscard]] std::optional<DeviceListing> usb_listing(UsbAddress where);

// Whether a device is at `where`, answering a GET_STATUS request on its control endpoint.
// After a failed request pass a `settle` time: a device that is leaving can still be
// listed, and even answer, for a moment after its transfers failed; it counts as present
// only when it goes on answering that long. True when libusb cannot tell.
[[nodiscard]] bool usb_present(UsbAddress where, std::chrono::milliseconds settle = std::chrono::milliseconds(0));

// Opens the device and claims its MTP interface for a moment, so that a device that
// another process holds, or that this user may not open, is reported as such before
// libmtp tries (libmtp only prints those failures).
[[nodiscard]] MtpStatus usb_claim_probe(UsbAddress where);

// Whether the device offers a Still Image (PTP/MTP) class interface.
[[nodiscard]] bool has_still_image_interface(libusb_device* device);

// Whether the device at `where` certainly offers no interface MTP could run on (see
// lacks_mtp_interface); false when it cannot be looked at.
[[nodiscard]] bool usb_lacks_mtp_interface(UsbAddress where);

}  // namespace porvale::mtp::libmtp_detail

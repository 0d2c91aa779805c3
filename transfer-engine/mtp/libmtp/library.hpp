// libmtp's process-wide side: its one-time start, the lock that keeps its global calls
// (enumeration, opening, device probes) one at a time, and the session it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "porvale/mtp/port.hpp"
#include "usb.hpp"

struct LIBMTP_mtpdevice_struct;

namespace porvale::mtp::libmtp_detail {

// Held around every libmtp call that is not about one open session.
std::mutex& library_mutex();
// LIBMTP_Init, once; call with library_mutex() held.
void ensure_library();

// Whether libmtp takes the device at `where` (ids vid:pid) for an MTP device: listed in
// its device table, or answering its descriptor probe. Takes library_mutex() itself.
[[nodiscard]] bool libmtp_recognises(std::uint16_t vendor_id, std::uint16_t product_id, UsbAddress where);

// Wraps a device libmtp has just opened: reads its DeviceInfo and capabilities.
[[nodiscard]] std::shared_ptr<Session> make_session(LIBMTP_mtpdevice_struct* device, UsbAddress where);

}  // namespace porvale::mtp::libmtp_detail

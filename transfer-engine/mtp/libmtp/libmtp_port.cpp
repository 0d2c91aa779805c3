#include "porvale/mtp/libmtp_port.hpp"

#include <libmtp.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "error_map.hpp"
#include "library.hpp"
#include "usb.hpp"
#include "usb_ids.hpp"

namespace porvale::mtp {
namespace libmtp_detail {

std::mutex& library_mutex() {
  static std::mutex mu;
  return mu;
}

void ensure_library() {
  static bool started = false;
  if (started) return;
  LIBMTP_Init();
  started = true;
}

bool libmtp_recognises(std::uint16_t vendor_id, std::uint16_t product_id, UsbAddress where) {
  std::lock_guard lk(library_mutex());
  ensure_library();
  LIBMTP_device_entry_t* table = nullptr;
  int entries = 0;
  if (LIBMTP_Get_Supported_Devices_List(&table, &entries) == 0) {
    for (int i = 0; i < entries; ++i) {
      if (table[i].vendor_id == vendor_id && table[i].product_id == product_id) return true;
    }
  }
  return LIBMTP_Check_Specific_Device(where.bus, where.address) != 0;
}

}  // namespace libmtp_detail

namespace {

using namespace libmtp_detail;

struct RawDevices {
  LIBMTP_raw_device_t* list = nullptr;
  int count = 0;
  ~RawDevices() { std::free(list); }
};

// The attached devices as libmtp detects them; "none attached" is an empty list.
MtpStatus detect(RawDevices& raw) {
  const LIBMTP_error_number_t err = LIBMTP_Detect_Raw_Devices(&raw.list, &raw.count);
  if (err == LIBMTP_ERROR_NO_DEVICE_ATTACHED) {
    raw.count = 0;
    return {};
  }
  if (err != LIBMTP_ERROR_NONE) {
    const StackEntry entry{static_cast<StackNumber>(err), "libmtp could not list the USB devices"};
    return tl::unexpected(map_error_stack(std::span<const StackEntry>(&entry, 1), nullptr, ""));
  }
  if (raw.count < 0) raw.count = 0;
  return {};
}

UsbAddress address_of(const LIBMTP_raw_device_t& raw) {
  return {static_cast<std::uint8_t>(raw.bus_location), raw.devnum};
}

}  // namespace

MtpResult<std::vector<DeviceListing>> LibmtpPort::enumerate() {
  std::lock_guard lk(library_mutex());
  ensure_library();
  RawDevices raw;
  if (auto d = detect(raw); !d) return tl::unexpected(d.error());
  std::vector<DeviceListing> out;
  out.reserve(static_cast<std::size_t>(raw.count));
  for (int i = 0; i < raw.count; ++i) {
    const UsbAddress where = address_of(raw.list[i]);
    if (auto listing = usb_listing(where)) {
      out.push_back(std::move(*listing));
    } else {
      // Gone between libmtp's look and ours, or libusb cannot see it: libmtp's ids only.
      DeviceListing bare;
      bare.vendor_id = raw.list[i].device_entry.vendor_id;
      bare.product_id = raw.list[i].device_entry.product_id;
      bare.location_id = pack_location_id(where.bus, {});
      out.push_back(std::move(bare));
    }
  }
  return out;
}

MtpResult<std::shared_ptr<Session>> LibmtpPort::open(const OpenOptions&) {
  // The options cannot reach libmtp 1.1.20 (see the README): it recognises devices by its
  // own table and probe, opens session 1, and keeps its own USB timeouts.
  std::lock_guard lk(library_mutex());
  ensure_library();
  RawDevices raw;
  if (auto d = detect(raw); !d) return tl::unexpected(d.error());
  if (raw.count == 0) return mtp_fail(MtpErrorKind::NoDeviceFound);
  const UsbAddress where = address_of(raw.list[0]);
  if (auto probe = usb_claim_probe(where); !probe) return tl::unexpected(probe.error());
  LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw.list[0]);
  if (!device) {
    // libmtp prints why; the claim probe tells the reasons the engine acts on (another
    // process took the interface meanwhile, the device left).
    // libmtp can leave the interface claimed by this very process after a failed open (seen
    // with umtprd not answering OpenSession after a reconnect): a busy interface counts as
    // taken meanwhile only when another process is named as its holder.
    if (auto again = usb_claim_probe(where); !again) {
      const MtpError& e = again.error();
      if (e.kind != MtpErrorKind::HeldExclusively || !e.detail.empty()) return tl::unexpected(e);
    }
    // A device in libmtp's table that offers no MTP interface (a phone that is only
    // charging) fails here too, without a word to the device.
    if (usb_lacks_mtp_interface(where)) return mtp_fail(MtpErrorKind::NoMtpInterface);
    return mtp_fail(MtpErrorKind::Io, "the device did not answer the opening of an MTP session");
  }
  return make_session(device, where);
}

}  // namespace porvale::mtp

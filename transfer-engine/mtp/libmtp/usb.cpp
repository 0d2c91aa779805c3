#include "usb.hpp"

#include <libusb-1.0/libusb.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "usb_ids.hpp"
#include "usb_interfaces.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

constexpr std::uint16_t kLangEnglishUs = 0x0409;

// The process-wide context of these look-ups; null when libusb cannot start here.
libusb_context* shared_context() {
  static libusb_context* const ctx = [] {
    libusb_context* c = nullptr;
    return libusb_init(&c) == 0 ? c : nullptr;
  }();
  return ctx;
}

struct DeviceUnref {
  void operator()(libusb_device* d) const { libusb_unref_device(d); }
};
using DeviceRef = std::unique_ptr<libusb_device, DeviceUnref>;

struct HandleClose {
  void operator()(libusb_device_handle* h) const { libusb_close(h); }
};
using HandleRef = std::unique_ptr<libusb_device_handle, HandleClose>;

// The device at `where`, or null; `listed` tells whether the bus could be listed at all.
DeviceRef find_device(UsbAddress where, bool* listed = nullptr) {
  if (listed) *listed = false;
  libusb_context* ctx = shared_context();
  if (!ctx) return nullptr;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  if (n < 0) return nullptr;
  if (listed) *listed = true;
  DeviceRef found;
  for (ssize_t i = 0; i < n; ++i) {
    if (libusb_get_bus_number(list[i]) == where.bus && libusb_get_device_address(list[i]) == where.address) {
      found.reset(libusb_ref_device(list[i]));
      break;
    }
  }
  libusb_free_device_list(list, 1);
  return found;
}

std::optional<std::string> read_string(libusb_device_handle* h, std::uint8_t index, std::uint16_t lang) {
  if (index == 0) return std::nullopt;
  std::array<unsigned char, 255> buf{};
  const int got = libusb_get_string_descriptor(h, index, lang, buf.data(), static_cast<int>(buf.size()));
  if (got < 0) return std::nullopt;
  return decode_string_descriptor(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(got)));
}

std::uint16_t first_language(libusb_device_handle* h) {
  std::array<unsigned char, 255> buf{};
  const int got = libusb_get_string_descriptor(h, 0, 0, buf.data(), static_cast<int>(buf.size()));
  if (got < 4) return kLangEnglishUs;
  return static_cast<std::uint16_t>(buf[2] | (buf[3] << 8));
}

struct ConfigFree {
  void operator()(libusb_config_descriptor* c) const { libusb_free_config_descriptor(c); }
};
using ConfigRef = std::unique_ptr<libusb_config_descriptor, ConfigFree>;

UsbConfiguration read_configuration(const libusb_config_descriptor& config) {
  UsbConfiguration out;
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface& intf = config.interface[i];
    UsbInterface& read = out.interfaces.emplace_back();
    for (int a = 0; a < intf.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = intf.altsetting[a];
      UsbAltSetting& setting = read.alt_settings.emplace_back();
      setting.interface_number = alt.bInterfaceNumber;
      setting.interface_class = alt.bInterfaceClass;
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        setting.endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
      }
    }
  }
  return out;
}

// The configuration in use (the first when none is set yet).
std::optional<UsbConfiguration> current_configuration(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0 &&
      libusb_get_config_descriptor(device, 0, &config) != 0) {
    return std::nullopt;
  }
  ConfigRef owned(config);
  return read_configuration(*config);
}

// Every configuration the device describes; empty when any of them cannot be read.
std::vector<UsbConfiguration> all_configurations(libusb_device* device) {
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(device, &desc) != 0) return {};
  std::vector<UsbConfiguration> out;
  for (std::uint8_t i = 0; i < desc.bNumConfigurations; ++i) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, i, &config) != 0) return {};
    ConfigRef owned(config);
    out.push_back(read_configuration(*config));
  }
  return out;
}

// The interface libmtp will claim in the configuration in use; -1 when there is none.
int mtp_interface(libusb_device* device) {
  const auto config = current_configuration(device);
  if (!config) return -1;
  const auto number = mtp_interface_number(*config);
  return number ? *number : -1;
}

// The other processes that have the device's node open, as "name (pid N)", for the
// held-exclusively error. Empty when none can be seen (other users' processes are hidden
// from an unprivileged user).
std::string holders_of(UsbAddress where) {
  namespace fs = std::filesystem;
  const std::string node = fmt::format("/dev/bus/usb/{:03}/{:03}", where.bus, where.address);
  const std::string self = std::to_string(getpid());
  std::string names;
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    bool holds = false;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(fd.path(), link_ec) == node) {
        holds = true;
        break;
      }
    }
    if (!holds) continue;
    std::string comm;
    std::getline(std::ifstream(proc.path() / "comm"), comm);
    if (!names.empty()) names += ", ";
    names += fmt::format("{} (pid {})", comm.empty() ? "?" : comm, pid);
  }
  return names;
}

}  // namespace

DeviceListing describe_usb_device(libusb_device* device) {
  DeviceListing listing;
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(device, &desc) == 0) {
    listing.vendor_id = desc.idVendor;
    listing.product_id = desc.idProduct;
  }
  std::array<std::uint8_t, 7> ports{};
  const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
  listing.location_id = pack_location_id(libusb_get_bus_number(device),
                                         std::span<const std::uint8_t>(ports.data(), depth > 0 ? depth : 0));
  if (desc.iProduct == 0 && desc.iSerialNumber == 0) return listing;
  libusb_device_handle* raw = nullptr;
  if (libusb_open(device, &raw) != 0) return listing;
  HandleRef handle(raw);
  const std::uint16_t lang = first_language(raw);
  listing.product = read_string(raw, desc.iProduct, lang);
  listing.serial = read_string(raw, desc.iSerialNumber, lang);
  return listing;
}

std::optional<DeviceListing> usb_listing(UsbAddress where) {
  DeviceRef device = find_device(where);
  if (!device) return std::nullopt;
  return describe_usb_device(device.get());
}

namespace {

// Asks the device for its status on the control endpoint, which a device on the bus
// answers at once. False only when the device is certainly gone.
bool answers_get_status(libusb_device* device) {
  libusb_device_handle* raw = nullptr;
  const int opened = libusb_open(device, &raw);
  if (opened == LIBUSB_ERROR_NO_DEVICE || opened == LIBUSB_ERROR_NOT_FOUND) return false;
  if (opened != 0) return true;  // e.g. no permission: cannot tell
  HandleRef handle(raw);
  // Device-to-host, standard request, to the device.
  constexpr std::uint8_t kGetStatusRequestType = 0x80;
  std::array<unsigned char, 2> status{};
  const int got = libusb_control_transfer(raw, kGetStatusRequestType, LIBUSB_REQUEST_GET_STATUS, 0, 0, status.data(),
                                          status.size(), 1000);
  // Other failures (a stall, a timeout) do not say the device left: the listing decides.
  return got != LIBUSB_ERROR_NO_DEVICE;
}

}  // namespace

bool usb_present(UsbAddress where, std::chrono::milliseconds settle) {
  bool listed = false;
  DeviceRef device = find_device(where, &listed);
  if (!listed) return true;
  if (!device) return false;
  // A transfer can fail while the device is leaving before the kernel and libusb see it
  // go: after a failure the device must go on answering for `settle` to count as present.
  const auto until = std::chrono::steady_clock::now() + settle;
  for (;;) {
    if (!answers_get_status(device.get())) return false;
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device = find_device(where);
    if (!device) return false;
  }
}

MtpStatus usb_claim_probe(UsbAddress where) {
  if (!shared_context()) return {};  // libusb cannot look here: libmtp will report what it finds
  DeviceRef device = find_device(where);
  if (!device) return mtp_fail(MtpErrorKind::NoDeviceFound);
  libusb_device_handle* raw = nullptr;
  const int opened = libusb_open(device.get(), &raw);
  if (opened == LIBUSB_ERROR_ACCESS) {
    return mtp_fail(MtpErrorKind::PermissionDenied,
                    fmt::format("/dev/bus/usb/{:03}/{:03} cannot be opened by this user", where.bus, where.address));
  }
  if (opened == LIBUSB_ERROR_NO_DEVICE || opened == LIBUSB_ERROR_NOT_FOUND) return mtp_fail(MtpErrorKind::NoDeviceFound);
  if (opened != 0) return mtp_fail(MtpErrorKind::Io, libusb_strerror(opened));
  HandleRef handle(raw);
  const int intf = mtp_interface(device.get());
  // A kernel driver bound to the interface is detached by libmtp itself; only a claim by
  // another process (through usbfs) keeps libmtp out.
  if (intf < 0 || libusb_kernel_driver_active(raw, intf) == 1) return {};
  const int claimed = libusb_claim_interface(raw, intf);
  if (claimed == 0) {
    libusb_release_interface(raw, intf);
    return {};
  }
  if (claimed == LIBUSB_ERROR_BUSY) {
    const std::string holders = holders_of(where);
    return mtp_fail(MtpErrorKind::HeldExclusively, holders.empty() ? std::string() : "held by " + holders);
  }
  if (claimed == LIBUSB_ERROR_ACCESS) return mtp_fail(MtpErrorKind::PermissionDenied);
  if (claimed == LIBUSB_ERROR_NO_DEVICE) return mtp_fail(MtpErrorKind::NoDeviceFound);
  return mtp_fail(MtpErrorKind::Io, libusb_strerror(claimed));
}

bool has_still_image_interface(libusb_device* device) {
  const auto config = current_configuration(device);
  return config && has_still_image_interface(*config);
}

bool usb_lacks_mtp_interface(UsbAddress where) {
  if (!shared_context()) return false;
  DeviceRef device = find_device(where);
  if (!device) return false;
  const std::vector<UsbConfiguration> configs = all_configurations(device.get());
  return lacks_mtp_interface(configs);
}

}  // namespace porvale::mtp::libmtp_detail

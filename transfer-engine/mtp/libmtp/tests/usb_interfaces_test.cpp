// The interface rules over descriptor data shaped like real devices: which interface the
// claim probe takes, whether a Still Image interface is there, and when a device
// certainly offers no MTP interface (a phone that is only charging).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "../usb_interfaces.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

constexpr UsbEndpoint bulk_in(std::uint8_t n) { return {static_cast<std::uint8_t>(0x80 | n), 0x02}; }
constexpr UsbEndpoint bulk_out(std::uint8_t n) { return {n, 0x02}; }
constexpr UsbEndpoint interrupt_in(std::uint8_t n) { return {static_cast<std::uint8_t>(0x80 | n), 0x03}; }
constexpr UsbEndpoint iso_in(std::uint8_t n) { return {static_cast<std::uint8_t>(0x80 | n), 0x01}; }

UsbInterface one(std::uint8_t number, std::uint8_t cls, std::vector<UsbEndpoint> endpoints) {
  return {{UsbAltSetting{number, cls, std::move(endpoints)}}};
}

// The interfaces of the devices below.
const UsbInterface kMtpVendor = one(0, 0xFF, {bulk_in(1), bulk_out(2), interrupt_in(3)});  // Android's MTP
const UsbInterface kPtpCamera = one(0, kClassStillImage, {bulk_in(1), bulk_out(2), interrupt_in(3)});
const UsbInterface kAdb = one(1, 0xFF, {bulk_in(4), bulk_out(5)});
const UsbInterface kAcmControl = one(0, 0x02, {interrupt_in(1)});
const UsbInterface kAcmData = one(1, 0x0A, {bulk_in(2), bulk_out(3)});
const UsbInterface kMassStorage = one(0, 0x08, {bulk_in(1), bulk_out(2)});
const UsbInterface kAudio = one(0, 0x01, {iso_in(1), interrupt_in(2)});

struct Case {
  const char* label;
  std::vector<UsbConfiguration> configs;
  bool lacks;                          // certainly no MTP interface
  std::optional<std::uint8_t> claim;   // the claim probe's interface in the first configuration
  bool still_image;                    // in the first configuration
};

TEST(UsbInterfaces, TellsDevicesWithoutAnMtpInterface) {
  UsbInterface alt_only;  // MTP only in the second setting of the interface
  alt_only.alt_settings = {UsbAltSetting{2, 0xFF, {}}, UsbAltSetting{2, 0xFF, {bulk_in(1), bulk_out(2), interrupt_in(3)}}};
  const Case cases[] = {
      {"android MTP", {{{kMtpVendor}}}, false, 0, false},
      {"android MTP and debugging", {{{kAdb, one(2, 0xFF, {bulk_in(6), bulk_out(7), interrupt_in(8)})}}}, false, 2,
       false},
      {"PTP camera", {{{kPtpCamera}}}, false, 0, true},
      {"a Still Image interface wins over an earlier vendor one",
       {{{kMtpVendor, one(1, kClassStillImage, {bulk_in(4), bulk_out(5), interrupt_in(6)})}}}, false, 1, true},
      {"charging only: a configuration without interfaces", {{{}}}, true, std::nullopt, false},
      {"charging with debugging: bulk pair without interrupt", {{{kAdb}}}, true, std::nullopt, false},
      {"serial: interrupt and bulk on two interfaces", {{{kAcmControl, kAcmData}}}, true, std::nullopt, false},
      {"mass storage", {{{kMassStorage}}}, true, std::nullopt, false},
      {"audio: interrupt without bulk", {{{kAudio}}}, true, std::nullopt, false},
      {"Still Image class without the endpoints", {{{one(0, kClassStillImage, {bulk_in(1), bulk_out(2)})}}}, true,
       std::nullopt, true},
      {"two bulk in, no bulk out", {{{one(0, 0xFF, {bulk_in(1), bulk_in(2), interrupt_in(3)})}}}, true,
       std::nullopt, false},
      {"two bulk out, no bulk in", {{{one(0, 0xFF, {bulk_out(1), bulk_out(2), interrupt_in(3)})}}}, true,
       std::nullopt, false},
      {"MTP only in a second configuration", {{{kMassStorage}}, {{kMtpVendor}}}, false, std::nullopt, false},
      {"MTP only in an alternate setting", {{{alt_only}}}, false, std::nullopt, false},
      {"nothing read: cannot tell", {}, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lacks_mtp_interface(c.configs), c.lacks);
    if (c.configs.empty()) continue;
    EXPECT_EQ(mtp_interface_number(c.configs.front()), c.claim);
    EXPECT_EQ(has_still_image_interface(c.configs.front()), c.still_image);
  }
}

}  // namespace
}  // namespace porvale::mtp::libmtp_detail

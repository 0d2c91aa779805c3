#include "error_map.hpp"

#include <algorithm>
#include <iterator>
#include <cctype>

namespace porvale::mtp::libmtp_detail {
namespace {

struct CodeRow {
  std::uint16_t code;
  MtpErrorKind kind;
};

// The PTP and MTP response codes a device answers with, and libptp's own transport codes.
// Codes missing here (and codes the device invents) become DeviceError with libmtp's text.
constexpr CodeRow kCodes[] = {
    {0x2002, MtpErrorKind::DeviceError},         // General Error
    {0x2003, MtpErrorKind::DeviceError},         // Session Not Open
    {0x2004, MtpErrorKind::DeviceError},         // Invalid TransactionID
    {0x2005, MtpErrorKind::NotSupported},        // Operation Not Supported
    {0x2006, MtpErrorKind::NotSupported},        // Parameter Not Supported
    {0x2007, MtpErrorKind::DeviceError},         // Incomplete Transfer
    {0x2008, MtpErrorKind::NotFound},            // Invalid StorageID
    {0x2009, MtpErrorKind::StaleHandle},         // Invalid ObjectHandle
    {0x200A, MtpErrorKind::NotSupported},        // DeviceProp Not Supported
    {0x200B, MtpErrorKind::NotSupported},        // Invalid ObjectFormatCode
    {0x200C, MtpErrorKind::StorageFull},         // Store Full
    {0x200D, MtpErrorKind::AccessDenied},        // Object WriteProtected
    {0x200E, MtpErrorKind::AccessDenied},        // Store Read-Only
    {0x200F, MtpErrorKind::AccessDenied},        // Access Denied
    {0x2010, MtpErrorKind::NotFound},            // No Thumbnail Present
    {0x2011, MtpErrorKind::DeviceError},         // SelfTest Failed
    {0x2012, MtpErrorKind::DeviceError},         // Partial Deletion
    {0x2013, MtpErrorKind::NotFound},            // Store Not Available
    {0x2014, MtpErrorKind::NotSupported},        // Specification By Format Unsupported
    {0x2015, MtpErrorKind::DeviceError},         // No Valid ObjectInfo
    {0x2017, MtpErrorKind::NotSupported},        // Unknown Vendor Code
    {0x2019, MtpErrorKind::Busy},                // Device Busy
    {0x201A, MtpErrorKind::NotFound},            // Invalid ParentObject
    {0x201D, MtpErrorKind::DeviceError},         // Invalid Parameter
    {0x201F, MtpErrorKind::OperationCancelled},  // Transaction Cancelled
    {0x2020, MtpErrorKind::NotSupported},        // Specification of Destination Unsupported
    {0xA801, MtpErrorKind::NotSupported},        // Invalid ObjectPropCode
    {0xA804, MtpErrorKind::StaleHandle},         // Invalid ObjectReference
    {0xA805, MtpErrorKind::NotSupported},        // Group Not Supported
    {0xA807, MtpErrorKind::NotSupported},        // Specification By Group Unsupported
    {0xA808, MtpErrorKind::NotSupported},        // Specification By Depth Unsupported
    {0xA80A, MtpErrorKind::NotSupported},        // ObjectProp Not Supported
    {0x02FA, MtpErrorKind::TimedOut},            // libptp: USB timeout
    {0x02FB, MtpErrorKind::OperationCancelled},  // libptp: a callback asked to stop
    {0x02FC, MtpErrorKind::DeviceError},         // libptp: bad parameter
    {0x02FD, MtpErrorKind::Io},                  // libptp: response expected
    {0x02FE, MtpErrorKind::Io},                  // libptp: data expected
    {0x02FF, MtpErrorKind::Io},                  // libptp: USB I/O error
};

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool mentions(std::string_view text, std::string_view needle) {
  return lowered(text).find(needle) != std::string::npos;
}

// Lower rank wins; among equals the earliest entry.
struct Reading {
  int rank;
  MtpErrorKind kind;
};

Reading read_entry(const StackEntry& e) {
  if (mentions(e.text, "no such device") || mentions(e.text, "libusb_error_no_device") ||
      mentions(e.text, "device disconnected")) {
    return {0, MtpErrorKind::Disconnected};
  }
  if (e.number == StackNumber::Cancelled) return {1, MtpErrorKind::OperationCancelled};
  if (auto code = ptp_code_in(e.text)) {
    const auto kind = kind_for_ptp_code(*code).value_or(MtpErrorKind::DeviceError);
    return {kind == MtpErrorKind::OperationCancelled ? 1 : 2, kind};
  }
  if (e.number == StackNumber::StorageFull) return {2, MtpErrorKind::StorageFull};
  if (e.number == StackNumber::NoDeviceAttached) return {2, MtpErrorKind::NoDeviceFound};
  if (mentions(e.text, "not supported") || mentions(e.text, "32bit offsets")) return {2, MtpErrorKind::NotSupported};
  if (e.number == StackNumber::UsbLayer || e.number == StackNumber::Connecting) return {3, MtpErrorKind::Io};
  return {4, MtpErrorKind::DeviceError};
}

std::string joined(std::span<const StackEntry> stack) {
  std::string out;
  for (const auto& e : stack) {
    if (e.text.empty()) continue;
    if (!out.empty()) out += "; ";
    out += e.text;
  }
  return out;
}

}  // namespace

std::optional<std::uint16_t> ptp_code_in(std::string_view text) {
  for (std::string_view prefix : {std::string_view("PTP Layer error "), std::string_view("Error ")}) {
    const auto at = text.find(prefix);
    if (at == std::string_view::npos) continue;
    const auto digits = text.substr(at + prefix.size(), 4);
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
          return std::isxdigit(c) != 0;
        })) {
      continue;
    }
    return static_cast<std::uint16_t>(std::stoul(std::string(digits), nullptr, 16));
  }
  return std::nullopt;
}

std::optional<MtpErrorKind> kind_for_ptp_code(std::uint16_t code) {
  const auto row = std::find_if(std::begin(kCodes), std::end(kCodes), [&](const CodeRow& r) { return r.code == code; });
  if (row == std::end(kCodes)) return std::nullopt;
  return row->kind;
}

MtpError map_error_stack(std::span<const StackEntry> stack, const GoneCheck& device_gone, std::string_view what) {
  const auto gone = [&] { return device_gone && device_gone(); };
  if (stack.empty()) {
    if (gone()) return {MtpErrorKind::Disconnected, std::string(what)};
    return {MtpErrorKind::DeviceError, std::string(what)};
  }
  Reading best{5, MtpErrorKind::DeviceError};
  for (const auto& e : stack) {
    const Reading r = read_entry(e);
    if (r.rank < best.rank) best = r;
  }
  // A failure that looks like the transport's is a departure when the device has left.
  if ((best.kind == MtpErrorKind::Io || best.kind == MtpErrorKind::DeviceError) && gone()) {
    best.kind = MtpErrorKind::Disconnected;
  }
  return {best.kind, joined(stack)};
}

bool concerns_one_object(const MtpError& error) {
  switch (error.kind) {
    case MtpErrorKind::NotFound:
    case MtpErrorKind::StaleHandle:
    case MtpErrorKind::AccessDenied:
    case MtpErrorKind::NotSupported:
    case MtpErrorKind::DeviceError:
    case MtpErrorKind::InvalidData:
      return true;
    default:
      return false;
  }
}

}  // namespace porvale::mtp::libmtp_detail

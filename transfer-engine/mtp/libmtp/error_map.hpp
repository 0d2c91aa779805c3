// Turning libmtp's error stack into the engine's error kinds. The stack is read and
// cleared by the session (libmtp_session.cpp); this part is pure so that the table can be
// tested against texts libmtp really writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "porvale/mtp/port.hpp"

namespace porvale::mtp::libmtp_detail {

// libmtp's LIBMTP_error_number_t, by value (checked against <libmtp.h> where it is included).
enum class StackNumber : int {
  None = 0,
  General = 1,
  PtpLayer = 2,
  UsbLayer = 3,
  MemoryAllocation = 4,
  NoDeviceAttached = 5,
  StorageFull = 6,
  Connecting = 7,
  Cancelled = 8,
};

// One entry of the error stack, copied out of libmtp.
struct StackEntry {
  StackNumber number = StackNumber::General;
  std::string text;
};

// The PTP code in a libmtp text: "PTP Layer error 2009: ..." or "Error 2009: ...".
[[nodiscard]] std::optional<std::uint16_t> ptp_code_in(std::string_view text);

// The kind for a PTP response code (0x2xxx, 0xAxxx) or one of libptp's own transport
// codes (0x02FA-0x02FF); nullopt for a code without a meaning of its own here.
[[nodiscard]] std::optional<MtpErrorKind> kind_for_ptp_code(std::uint16_t code);

// Whether the device is no longer on the bus; asked only when a failure looks like the
// transport's (a USB I/O failure, or a failure libmtp left no words for).
using GoneCheck = std::function<bool()>;

// The engine's error for a failed libmtp call. `stack` is the error stack in libmtp's
// order; `what` describes the call for a failure that left the stack empty.
[[nodiscard]] MtpError map_error_stack(std::span<const StackEntry> stack, const GoneCheck& device_gone,
                                       std::string_view what);

// Whether a failure to describe one Object concerns that Object only (the listing goes
// on) rather than the session (the listing ends).
[[nodiscard]] bool concerns_one_object(const MtpError& error);

}  // namespace porvale::mtp::libmtp_detail

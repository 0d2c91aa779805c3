// libmtp speaks of an Object's format through its own file-type enumeration, the engine
// through the protocol's format codes: the two directions of that translation.
#pragma once

#include <cstdint>

namespace porvale::mtp::libmtp_detail {

// libmtp's LIBMTP_filetype_t for an MTP object format; LIBMTP_FILETYPE_UNKNOWN (sent as
// Undefined, 0x3000) for a format libmtp has no file type for.
[[nodiscard]] int filetype_for_format(std::uint16_t format);

// The MTP object format of a libmtp file type; Undefined (0x3000) for the unknown ones.
[[nodiscard]] std::uint16_t format_for_filetype(int filetype);

}  // namespace porvale::mtp::libmtp_detail

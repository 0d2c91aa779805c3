#include "session/base64.hpp"

#include <algorithm>

#include <openssl/evp.h>

namespace porvale::app::session {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes, padded
  // with "=", without line breaks, and a terminating NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  std::size_t written = 0;
  // EVP_EncodeBlock takes an int length: encode in pieces that fit, each a multiple of
  // three bytes so no padding appears inside the text.
  constexpr std::size_t kPiece = 3 * (1u << 28);
  for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - offset);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                                                        bytes.data() + offset, static_cast<int>(n)));
  }
  text.resize(written);
  return text;
}

}  // namespace porvale::app::session

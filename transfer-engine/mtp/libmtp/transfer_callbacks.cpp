/*
 * Connects libmtp's C callbacks to the engine's byte source, progress function and chunk sink,
 * each through a state struct that arrives as an untyped pointer. That struct must outlive the
 * transfer, and the caller reads the reason for a stop from it: feed_chunk leaves an error in
 * failure, drain_chunk sets stopped.
 */
#include "transfer_callbacks.hpp"

#include <libmtp.h>

#include <algorithm>
#include <span>

namespace porvale::mtp::libmtp_detail {

std::uint16_t feed_chunk(void*, void* priv, std::uint32_t wanted, unsigned char* data, std::uint32_t* got) {
  auto* feed = static_cast<Feed*>(priv);
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, feed->remaining));
  std::size_t filled = 0;
  while (filled < want) {
    auto n = feed->source->read(std::span<std::uint8_t>(data + filled, want - filled));
    if (!n) {
      feed->failure = n.error();
      *got = 0;
      return LIBMTP_HANDLER_RETURN_ERROR;
    }
    // A source ending partway through a chunk still returns OK with the short count; the next call
    // reads nothing and fails. With 100 bytes announced and 60 present, the calls give 60, then
    // the error.
    if (*n == 0) break;
    filled += *n;
  }
  // Once remaining is 0, want is 0 too, so a further call, or an empty file, gets OK with no
  // bytes.
  if (filled == 0 && want > 0) {
    // libmtp would ask again for ever: a file shorter than announced ends the upload.
    feed->failure = MtpError{MtpErrorKind::Io, "the local file ended before the announced size"};
    *got = 0;
    return LIBMTP_HANDLER_RETURN_ERROR;
  }
  feed->remaining -= filled;
  *got = static_cast<std::uint32_t>(filled);
  return LIBMTP_HANDLER_RETURN_OK;
}

int report_progress(std::uint64_t sent, std::uint64_t, void const* data) {
  const auto* p = static_cast<const Progress*>(data);
  if (!p->progress || !*p->progress) return 0;
  // libmtp counts the container headers too: clamp to the Object's own bytes.
  return (*p->progress)(std::min(sent, p->size), p->size) ? 0 : 1;
}

std::uint16_t drain_chunk(void*, void* priv, std::uint32_t length, unsigned char* data, std::uint32_t* taken) {
  auto* drain = static_cast<Drain*>(priv);
  *taken = length;
  // The whole chunk is already reported as taken, even when the sink refuses it.
  if (!(*drain->sink)(std::span<const std::uint8_t>(data, length))) {
    drain->stopped = true;
    return LIBMTP_HANDLER_RETURN_CANCEL;
  }
  return LIBMTP_HANDLER_RETURN_OK;
}

}  // namespace porvale::mtp::libmtp_detail

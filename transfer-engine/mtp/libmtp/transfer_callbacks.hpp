// The callbacks libmtp calls during a transfer, with the state each one works on:
// feeding an upload from a ByteSource, reporting its progress (which may stop it), and
// handing a whole-Object read to a ChunkSink (which may stop it).
#pragma once

#include <cstdint>
#include <optional>

#include "porvale/mtp/port.hpp"

namespace porvale::mtp::libmtp_detail {

struct Feed {
  ByteSource* source = nullptr;
  std::uint64_t remaining = 0;       // bytes still to hand over (the announced size)
  std::optional<MtpError> failure;   // why the feed stopped, when it did
};
// libmtp's MTPDataGetFunc.
std::uint16_t feed_chunk(void* params, void* priv, std::uint32_t wanted, unsigned char* data, std::uint32_t* got);

struct Progress {
  const UploadProgress* progress = nullptr;
  std::uint64_t size = 0;
};
// libmtp's LIBMTP_progressfunc_t: non-zero stops the upload.
int report_progress(std::uint64_t sent, std::uint64_t total, void const* data);

struct Drain {
  const ChunkSink* sink = nullptr;
  bool stopped = false;  // the sink asked to stop
};
// libmtp's MTPDataPutFunc.
std::uint16_t drain_chunk(void* params, void* priv, std::uint32_t length, unsigned char* data, std::uint32_t* taken);

}  // namespace porvale::mtp::libmtp_detail

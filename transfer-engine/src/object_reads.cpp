#include "object_reads.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace porvale::engine {
namespace {

constexpr std::uint64_t kLargest32BitOffset = 0xFFFFFFFFull;

Status read_windows(const Device& device, std::uint32_t handle, std::uint64_t size, const Cancel& cancel,
                    const std::function<void()>& on_arrival, const ChunkHandler& on_chunk) {
  // One scratch buffer for every window, for a port that reads into the caller's buffer: a
  // fresh one per window costs its pages again each time. Left uninitialised, so a port that
  // hands over its library's own buffer never touches its pages.
  const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kReadWindow, size));
  const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::uint64_t offset = 0;
  while (offset < size) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kReadWindow, size - offset));
    const std::span<std::uint8_t> into(scratch.get(), length);
    auto window = device.core().run([&](mtp::Session& s) { return s.read_window(handle, offset, into); });
    if (auto c = cancel.check(); !c) return c;
    if (on_arrival) on_arrival();
    if (!window) return fail(window.error());
    // Never more than asked, whatever the port handed back.
    const auto bytes = window->bytes().first(std::min(window->bytes().size(), length));
    if (bytes.empty()) {
      return fail(EngineError::mtp(
          MtpErrorKind::InvalidData,
          fmt::format("device returned 0 bytes at offset {} of {} (expected up to {}); treating as a stall "
                      "rather than end-of-file",
                      offset, size, length)));
    }
    if (auto w = on_chunk(bytes); !w) return w;
    offset += bytes.size();
  }
  return {};
}

Status read_stream(const Device& device, std::uint32_t handle, const Cancel& cancel,
                   const std::function<void()>& on_arrival, const ChunkHandler& on_chunk) {
  std::optional<EngineError> stopped;
  const mtp::ChunkSink sink = [&](std::span<const std::uint8_t> chunk) {
    if (auto c = cancel.check(); !c) {
      stopped = c.error();
      return false;
    }
    if (on_arrival) on_arrival();
    if (auto w = on_chunk(chunk); !w) {
      stopped = w.error();
      return false;
    }
    return true;
  };
  auto read = device.core().run([&](mtp::Session& s) { return s.read_whole(handle, sink); });
  if (stopped) return fail(*stopped);
  if (!read) {
    // The failure arrives in place of a chunk: a set token still wins over it.
    if (auto c = cancel.check(); !c) return c;
    if (on_arrival) on_arrival();
    return fail(read.error());
  }
  return {};
}

}  // namespace

bool reads_windowed(bool partial_reads, const mtp::Capabilities& caps, std::uint64_t size) {
  if (!partial_reads || size <= kLargeObject) return false;
  return caps.partial_read_64 || size <= kLargest32BitOffset;
}

Status read_object(const Device& device, std::uint32_t handle, bool windowed, std::optional<std::uint64_t> size,
                   const Cancel& cancel, const std::function<void()>& on_arrival, const ChunkHandler& on_chunk) {
  if (!windowed) return read_stream(device, handle, cancel, on_arrival, on_chunk);
  if (!size) {
    auto info = device.core().run([&](mtp::Session& s) { return s.object_info(handle); });
    if (!info) return fail(info.error());
    size = info->size;
  }
  return read_windows(device, handle, *size, cancel, on_arrival, on_chunk);
}

}  // namespace porvale::engine

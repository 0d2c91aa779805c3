// Reading an Object's bytes in order, shared by the download and the device-side hash:
// one continuous stream, or 8 MiB partial reads for large Objects on devices that offer
// them. Each window is its own session request, so other handles' requests (a folder
// listing, a storage lookup) are served between windows of a long read. The windows
// are read into one buffer kept for the whole read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "porvale/engine/cancel.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::engine {

inline constexpr std::uint64_t kLargeObject = 64ull << 20;  // larger than this: windowed
inline constexpr std::uint32_t kReadWindow = 8u << 20;

// Whether an Object of `size` is read in windows. A device that only has the 32-bit
// partial read cannot address offsets past 4 GiB, so such an Object is read as a stream.
[[nodiscard]] bool reads_windowed(bool partial_reads, const mtp::Capabilities& caps, std::uint64_t size);

using ChunkHandler = std::function<Status(std::span<const std::uint8_t>)>;

// Reads Object `handle` to its end. As each chunk (or a failure) arrives: the Cancel is
// checked first (a set token wins, even over a failed chunk), then `on_arrival` runs
// (may be empty), then a failure ends the read, else `on_chunk` gets the bytes (its
// failure ends the read). A windowed read needs the Object's size: `size` when known,
// else the device is asked.
[[nodiscard]] Status read_object(const Device& device, std::uint32_t handle, bool windowed,
                                 std::optional<std::uint64_t> size, const Cancel& cancel,
                                 const std::function<void()>& on_arrival, const ChunkHandler& on_chunk);

}  // namespace porvale::engine

// The frame's own managed values besides the log's: the session epoch, which the device
// session raises and the transfers read; and the keys under which commands receive
// managed values. The parts above the frame register their own values.
#pragma once

#include <atomic>
#include <cstdint>

namespace porvale::app::frame {

// Raised by one on every successful connect, so work started under an older session
// can tell it has been replaced.
struct SessionEpoch {
  std::atomic<std::uint64_t> value{0};
};

// Argument keys under which commands receive the frame's managed values.
inline constexpr const char* kEpochKey = "epoch";
inline constexpr const char* kSinkKey = "sink";

}  // namespace porvale::app::frame

// A Port that forwards to another and counts the reads its sessions make, so a check
// can tell a windowed download (partial reads) from a streamed one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "porvale/mtp/port.hpp"

namespace usbvm {

struct ReadCounts {
  std::atomic<std::uint64_t> whole{0};
  std::atomic<std::uint64_t> partial{0};
  std::atomic<std::uint64_t> partial_above_4g{0};
  void reset() { whole = 0; partial = 0; partial_above_4g = 0; }
};

class CountingPort final : public porvale::mtp::Port {
 public:
  explicit CountingPort(std::shared_ptr<porvale::mtp::Port> inner) : inner_(std::move(inner)) {}
  porvale::mtp::MtpResult<std::vector<porvale::mtp::DeviceListing>> enumerate() override;
  porvale::mtp::MtpResult<std::shared_ptr<porvale::mtp::Session>> open(
      const porvale::mtp::OpenOptions& options) override;
  [[nodiscard]] ReadCounts& counts() { return *counts_; }

 private:
  std::shared_ptr<porvale::mtp::Port> inner_;
  std::shared_ptr<ReadCounts> counts_ = std::make_shared<ReadCounts>();
};

}  // namespace usbvm

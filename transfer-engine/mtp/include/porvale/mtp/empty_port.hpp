// A port with nothing attached: it lists no device and opens none. A program built
// without an MTP library runs on it.
#pragma once

#include <memory>
#include <vector>

#include "porvale/mtp/port.hpp"

namespace porvale::mtp {

class EmptyPort final : public Port {
 public:
  MtpResult<std::vector<engine::DeviceListing>> enumerate() override { return std::vector<engine::DeviceListing>{}; }
  MtpResult<std::shared_ptr<Session>> open(const OpenOptions&) override {
    return mtp_fail(engine::MtpErrorKind::NoDeviceFound);
  }
};

}  // namespace porvale::mtp

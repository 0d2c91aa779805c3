// The MTP port of a harness started without a simulated device: nothing is attached.
#pragma once

#include "porvale/mtp/port.hpp"

namespace porvale::app::harness {

class EmptyPort final : public mtp::Port {
 public:
  mtp::MtpResult<std::vector<engine::DeviceListing>> enumerate() override { return std::vector<engine::DeviceListing>{}; }
  mtp::MtpResult<std::shared_ptr<mtp::Session>> open(const mtp::OpenOptions&) override {
    return mtp::mtp_fail(engine::MtpErrorKind::NoDeviceFound);
  }
};

}  // namespace porvale::app::harness

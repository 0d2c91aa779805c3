// The port on the real MTP library: libmtp 1.1.20 over libusb-1.0. What the library
// cannot report, and how the adapter approximates it, is written down in the README
// beside the sources (transfer-engine/mtp/libmtp/README.md).
#pragma once

#include <memory>
#include <vector>

#include "porvale/mtp/port.hpp"

namespace porvale::mtp {

class LibmtpPort final : public Port {
 public:
  // The attached MTP devices in libmtp's order; empty when none is attached.
  MtpResult<std::vector<DeviceListing>> enumerate() override;
  // Opens the first attached MTP device after a claim probe of its USB interface.
  MtpResult<std::shared_ptr<Session>> open(const OpenOptions& options) override;
};

}  // namespace porvale::mtp

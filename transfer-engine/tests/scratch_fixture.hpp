// Test support for the scratch Objects' tests: a simulated device that can be started
// afresh, uploads of a file or a folder onto it, and the scratch names the device was asked
// to take.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device_sim_fixture.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/upload_tree.hpp"

namespace porvale::engine::testing {

using Names = std::vector<std::string>;

// The name a request created or renamed an Object to.
inline std::optional<std::string> requested_name(const std::string& request) {
  if (request.starts_with("rename_object ")) return request.substr(request.find(' ', 14) + 1);
  if (!request.starts_with("send_object ")) return std::nullopt;
  const auto first = request.find(' ', 12);
  const auto second = request.find(' ', first + 1);
  return request.substr(second + 1, request.rfind(' ') - second - 1);
}

class DeviceScratchTest : public SimTest {
 protected:
  void fresh_port() {
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
  }
  Result<UploadedObject> upload(const std::filesystem::path& local, bool overwrite = false,
                                std::optional<std::uint64_t> parent = std::nullopt) {
    Device d = open();
    return upload_file(d, storage, parent, local, overwrite, std::nullopt, 12);
  }
  TreeOutcome upload_folder(const std::filesystem::path& local, TreeCollision collision) {
    Device d = open();
    return upload_tree(d, storage, std::nullopt, local, collision, true, false, std::nullopt, std::nullopt, 1);
  }
  std::string text_at(const std::string& path) const {
    auto o = port->find(storage, path);
    return o ? device_text(o->handle) : std::string("<missing>");
  }
  // Every scratch name the device was asked to take.
  Names scratch_requests() const {
    Names out;
    for (const auto& r : port->requests()) {
      auto n = requested_name(r);
      if (n && n->find(".pv-") != std::string::npos) out.push_back(*n);
    }
    return out;
  }
};

}  // namespace porvale::engine::testing

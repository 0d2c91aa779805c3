// The fixture of the one-file upload's tests: an upload into the simulated Device's storage,
// with the progress records it sent and what the Device holds and was asked afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device_sim_fixture.hpp"
#include "porvale/engine/upload.hpp"

namespace porvale::engine {

// What both files' tests use of the test support, by their short names.
using namespace std::chrono_literals;
using testing::masked;
using testing::read_file;
using testing::text_of;
using testing::write_file;
namespace fs = std::filesystem;

class UploadTest : public testing::SimTest {
 protected:
  Result<UploadedObject> upload(const fs::path& local, bool overwrite = false, std::uint64_t tid = 12,
                                std::optional<std::uint64_t> parent = std::nullopt) {
    Device d = open();
    auto [tx, rx] = make_channel<TransferProgress>();
    auto r = upload_file(d, storage, parent, local, overwrite, std::move(tx), tid);
    records.clear();
    while (auto p = rx.try_recv()) records.push_back(*p);
    return r;
  }
  std::string content_of(const std::string& name) const {
    auto o = port->find(storage, name);
    if (!o) return "<none>";
    auto c = port->content(o->handle);
    return c ? text_of(*c) : std::string("<none>");
  }
  // The content of the top-level Object whose name, tokens masked, is `name`.
  std::string content_masked(const std::string& name) const {
    for (const auto& o : port->children(storage, std::nullopt)) {
      if (masked(o.name) == name) return content_of(o.name);
    }
    return "<none>";
  }
  // How many requests, tokens masked, are exactly `request`.
  std::size_t count_masked(const std::string& request) const {
    std::size_t n = 0;
    for (const auto& r : port->requests()) n += masked(r) == request ? 1 : 0;
    return n;
  }
  std::vector<TransferProgress> records;
};

}  // namespace porvale::engine

// The fixture of the folder upload's tests: a folder tree uploaded into the simulated
// Device's storage, with the records of the files it sent and what the Device holds and
// was asked afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device_sim_fixture.hpp"
#include "porvale/engine/upload_tree.hpp"

namespace porvale::engine {

// What the folder upload's tests use of the test support, by their short names.
using namespace std::chrono_literals;
using testing::write_file;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The file names of a local folder in the order the file system lists them.
inline Names directory_order(const fs::path& folder) {
  Names out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

// The reason a log event gives, as written.
inline std::string reason_of(const LogEvent& event) {
  for (const auto& field : event.fields) {
    if (const auto* text = std::get_if<Display>(&field.value); text && field.name == "reason") return text->text;
  }
  return {};
}

class UploadTreeTest : public testing::SimTest {
 protected:
  TreeOutcome run(const fs::path& local, TreeCollision collision = TreeCollision::Refuse,
                  std::optional<std::uint64_t> parent = std::nullopt, bool include_hidden = true, bool verify = false,
                  std::uint64_t first_id = 40) {
    Device d = open();
    return run_on(d, local, collision, parent, include_hidden, verify, first_id);
  }
  TreeOutcome run_on(const Device& d, const fs::path& local, TreeCollision collision,
                     std::optional<std::uint64_t> parent, bool include_hidden, bool verify, std::uint64_t first_id) {
    auto [ftx, frx] = make_channel<TransferredFile>();
    auto r = upload_tree(d, storage, parent, local, collision, include_hidden, verify, std::nullopt, ftx, first_id);
    files.clear();
    while (auto f = frx.try_recv()) files.push_back(*f);
    return r;
  }
  // The names in a device folder given by its path below the storage ("" = the root).
  Names names_at(const std::string& path) const {
    if (path.empty()) return device_names();
    auto o = port->find(storage, path);
    if (!o) return {"<missing>"};
    return device_names(o->handle);
  }
  std::string text_at(const std::string& path) const {
    auto o = port->find(storage, path);
    return o ? device_text(o->handle) : std::string("<missing>");
  }
  std::size_t writes() const { return port->count_requests("create_folder") + port->count_requests("send_object"); }

  std::vector<TransferredFile> files;
};

}  // namespace porvale::engine

// Test support for dragging Objects out of the window: the page's commands on a simulated
// device, with the session epoch managed too. A drag is started the way the page starts
// it; a drop is played the way the window shell plays it: the recorded drag's promises are
// asked to write on the main thread, and the test waits for their answers.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/managed_state.hpp"
#include "sim_app_test.hpp"

namespace porvale::app::testing {

// A page's DragObject record (the page sends no epoch).
inline shell::Json drag_object(std::uint64_t handle, const std::string& name, bool is_folder, std::uint64_t transfer_id,
                        bool verify = false) {
  return shell::Json{{"storage_id", 0}, {"object_handle", handle}, {"name", name}, {"is_folder", is_folder},
              {"transfer_id", transfer_id}, {"verify_checksum", verify}};
}

class DragOutTest : public SimAppTest {
 protected:
  DragOutTest() {
    epoch->value = 3;
    app->manage(epoch);
  }

  // "start_drag_out" as the page sends it; the storage of every record is the test's.
  std::optional<shell::CommandResult> start_drag(shell::Json objects) {
    for (auto& o : objects) o["storage_id"] = storage;
    return shell->call(*app, "start_drag_out", shell::Json{{"objects", std::move(objects)}});
  }

  // The drop target asks item `index` of the last drag to be written to `dest`; the
  // answer once the write has ended (none when it did not answer in time).
  std::optional<shell::ShellStatus> drop(std::size_t index, const std::string& dest) {
    auto pending = drop_async(index, dest);
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return pending.get();
  }
  std::future<shell::ShellStatus> drop_async(std::size_t index, const std::string& dest) {
    auto answer = std::make_shared<std::promise<shell::ShellStatus>>();
    auto future = answer->get_future();
    auto drag = shell->last_drag();
    EXPECT_TRUE(drag.has_value());
    if (!drag) {
      answer->set_value(tl::unexpected(std::string("no drag")));
      return future;
    }
    shell->on_main([&] { drag->write_promise(index, dest, [answer](shell::ShellStatus s) { answer->set_value(std::move(s)); }); });
    return future;
  }

  [[nodiscard]] std::vector<shell::Json> runs() const {
    std::vector<shell::Json> out;
    for (auto& e : events("dragout:run")) out.push_back(e.payload);
    return out;
  }

  std::shared_ptr<frame::SessionEpoch> epoch = std::make_shared<frame::SessionEpoch>();
};

// The DragRun payload as the page receives it.
inline shell::Json run_json(std::uint64_t id, const std::string& name, bool running, shell::Json error = nullptr,
                     shell::Json note = nullptr) {
  return shell::Json{{"transfer_id", id}, {"name", name}, {"running", running}, {"error", error}, {"note", note}};
}

}  // namespace porvale::app::testing

// Test support for dragging Objects out of the window: an Application on the test shell
// with the command dispatcher, a simulated device on a manual clock with one storage, the
// session slot, epoch and running-transfer registry, a logger that keeps every event, and
// a real temporary folder. A drag is started the way the page starts it; a drop is played
// the way the window shell plays it: the recorded drag's promises are asked to write on
// the main thread, and the test waits for their answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transfers/active_transfers.hpp"
#include "frame/subsystem.hpp"
#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"
#include "session/session_state.hpp"
#include "porvale/engine/clock.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/sim/content.hpp"
#include "porvale/sim/sim_port.hpp"
#include "frame/application.hpp"
#include "file_helpers.hpp"
#include "keeping_logger.hpp"
#include "temp_folder.hpp"
#include "test_shell.hpp"

namespace porvale::app::testing {

namespace fs = std::filesystem;

inline std::string error_of(const std::optional<shell::CommandResult>& r) {
  if (!r) return "<no answer>";
  if (*r) return "<ok " + (*r)->dump() + ">";
  return r->error();
}

// A page's DragObject record (the page sends no epoch).
inline shell::Json drag_object(std::uint64_t handle, const std::string& name, bool is_folder, std::uint64_t transfer_id,
                        bool verify = false) {
  return shell::Json{{"storage_id", 0}, {"object_handle", handle}, {"name", name}, {"is_folder", is_folder},
              {"transfer_id", transfer_id}, {"verify_checksum", verify}};
}

class DragOutTest : public ::testing::Test {
 protected:
  DragOutTest() {
    storage = *port->add_storage({});
    epoch->value = 3;
    app = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(4), env()});
    app->manage(slot, "SessionSlot");
    app->manage(active, "ActiveTransfers");
    app->manage(epoch, "SessionEpoch");
    frame::register_commands(*app, {session::session_subsystem(), transfers::transfers_subsystem()});
  }

  [[nodiscard]] engine::Env env() const { return engine::Env{port, clock, logger}; }

  void connect() {
    auto device = engine::Device::open(env());
    ASSERT_TRUE(device.has_value()) << device.error().display();
    std::lock_guard lk(slot->mu);
    slot->device.emplace(std::move(*device));
  }
  [[nodiscard]] bool connected() const {
    std::lock_guard lk(slot->mu);
    return slot->device.has_value();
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

  // Ends the application: every forwarding task has emitted what it had when this returns.
  void settle() { app.reset(); }
  [[nodiscard]] std::vector<RecordedEvent> events(std::string_view name) const { return shell->events_named(name); }
  [[nodiscard]] std::vector<shell::Json> runs() const {
    std::vector<shell::Json> out;
    for (auto& e : events("dragout:run")) out.push_back(e.payload);
    return out;
  }

  std::uint32_t add_file(const std::string& name, const std::string& text,
                         std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_file(storage, parent, name, sim::text_content(text));
  }
  std::uint32_t add_folder(const std::string& name, std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_folder(storage, parent, name);
  }
  void fault(const nlohmann::json& j) {
    auto ok = port->add_fault(j);
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
  }

  TempFolder temp;
  fs::path tmp = temp.path();
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  std::shared_ptr<sim::SimPort> port = std::make_shared<sim::SimPort>(clock);
  std::shared_ptr<KeepingLogger> logger = std::make_shared<KeepingLogger>();
  std::shared_ptr<TestShell> shell = std::make_shared<TestShell>();
  std::shared_ptr<session::SessionSlot> slot = std::make_shared<session::SessionSlot>();
  std::shared_ptr<transfers::ActiveTransfers> active = std::make_shared<transfers::ActiveTransfers>();
  std::shared_ptr<frame::SessionEpoch> epoch = std::make_shared<frame::SessionEpoch>();
  std::unique_ptr<frame::Application> app;
  std::uint32_t storage = 0;
};

// The DragRun payload as the page receives it.
inline shell::Json run_json(std::uint64_t id, const std::string& name, bool running, shell::Json error = nullptr,
                     shell::Json note = nullptr) {
  return shell::Json{{"transfer_id", id}, {"name", name}, {"running", running}, {"error", error}, {"note", note}};
}

}  // namespace porvale::app::testing

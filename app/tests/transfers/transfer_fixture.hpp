// Test support for the transfer commands: an Application on the test shell with the
// command dispatcher, a simulated device on a manual clock with one storage and an open
// session in the slot, the running-transfer registry, a logger that keeps every event,
// and a real temporary folder. Commands are called the way the page calls them.
#pragma once

#include <gtest/gtest.h>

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

class TransferTest : public ::testing::Test {
 protected:
  TransferTest() {
    storage = *port->add_storage({});
    app = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(4), env()});
    app->manage(slot, "SessionSlot");
    app->manage(active, "ActiveTransfers");
    frame::register_commands(*app, {session::session_subsystem(), transfers::transfers_subsystem()});
  }

  [[nodiscard]] engine::Env env() const { return engine::Env{port, clock, logger}; }

  // Opens a session on the simulated device and stores it in the slot.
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

  std::optional<shell::CommandResult> call(const std::string& name, shell::Json args,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return shell->call(*app, name, std::move(args), timeout);
  }
  // A transfer command with its record under `args`.
  std::optional<shell::CommandResult> transfer(const std::string& name, shell::Json record) {
    shell::Json args = shell::Json::object();
    args["args"] = std::move(record);
    return call(name, std::move(args));
  }

  // A transfer command running on a thread of its own (for stopping it midway).
  std::future<std::optional<shell::CommandResult>> start(const std::string& name, shell::Json record) {
    return std::async(std::launch::async, [this, name, record = std::move(record)] { return transfer(name, record); });
  }
  // "cancel_transfer" as the page sends it.
  void cancel_all() {
    auto r = call("cancel_transfer", shell::Json::object());
    ASSERT_TRUE(r && *r);
  }

  // Ends the application: every forwarding task has emitted what it had when this returns.
  void settle() { app.reset(); }
  [[nodiscard]] std::vector<RecordedEvent> events(std::string_view name) const { return shell->events_named(name); }

  std::uint32_t add_file(const std::string& name, const std::string& text,
                         std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_file(storage, parent, name, sim::text_content(text));
  }
  std::uint32_t add_seeded(const std::string& name, std::uint64_t size, std::uint64_t seed = 7,
                           std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_file(storage, parent, name, sim::seeded_content(seed, size));
  }
  std::uint32_t add_folder(const std::string& name, std::optional<std::uint32_t> parent = std::nullopt) {
    return *port->add_folder(storage, parent, name);
  }
  void fault(const nlohmann::json& j) {
    auto ok = port->add_fault(j);
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
  }
  // The text of a device Object by its path below the storage, or "<gone>".
  std::string device_text(const std::string& path) const {
    auto info = port->find(storage, path);
    if (!info) return "<gone>";
    auto bytes = port->content(info->handle);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<gone>";
  }

  TempFolder temp;
  fs::path tmp = temp.path();
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  std::shared_ptr<sim::SimPort> port = std::make_shared<sim::SimPort>(clock);
  std::shared_ptr<KeepingLogger> logger = std::make_shared<KeepingLogger>();
  std::shared_ptr<TestShell> shell = std::make_shared<TestShell>();
  std::shared_ptr<session::SessionSlot> slot = std::make_shared<session::SessionSlot>();
  std::shared_ptr<transfers::ActiveTransfers> active = std::make_shared<transfers::ActiveTransfers>();
  std::unique_ptr<frame::Application> app;
  std::uint32_t storage = 0;
};

}  // namespace porvale::app::testing

// Test support for the page's commands on a simulated device: an Application on the test
// shell with the session's and transfers' commands, the shared simulated device, the
// session slot and running-transfer registry, and a real temporary folder. Commands are
// called the way the page calls them. The transfer and drag-out fixtures build on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_helpers.hpp"
#include "frame/application.hpp"
#include "porvale/testing/keeping_logger.hpp"
#include "porvale/testing/sim_device.hpp"
#include "session/session_state.hpp"
#include "test_shell.hpp"
#include "transfers/running/active_transfers.hpp"

namespace porvale::app::testing {

namespace fs = std::filesystem;

using porvale::testing::KeepingLogger;

// A command's error text, or what it gave instead of one.
std::string error_of(const std::optional<shell::CommandResult>& r);

class SimAppTest : public ::testing::Test, public porvale::testing::SimDevice {
 protected:
  SimAppTest();

  // Opens a session on the simulated device and stores it in the slot.
  void connect();
  [[nodiscard]] bool connected() const;

  std::optional<shell::CommandResult> call(const std::string& name, shell::Json args,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Ends the application: every forwarding task has emitted what it had when this returns.
  void settle() { app.reset(); }
  [[nodiscard]] std::vector<RecordedEvent> events(std::string_view name) const { return shell->events_named(name); }

  TempFolder temp;
  fs::path tmp = temp.path();
  std::shared_ptr<TestShell> shell = std::make_shared<TestShell>();
  std::shared_ptr<session::SessionSlot> slot = std::make_shared<session::SessionSlot>();
  std::shared_ptr<transfers::ActiveTransfers> active = std::make_shared<transfers::ActiveTransfers>();
  std::unique_ptr<frame::Application> app;
};

}  // namespace porvale::app::testing

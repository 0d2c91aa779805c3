// Test support for the transfer commands: the page's commands on a simulated device with
// an open session in the slot, and transfer commands called with their record under
// "args", on the calling thread or on one of their own.
#pragma once

#include <future>
#include <string>

#include "sim_app_test.hpp"

namespace porvale::app::testing {

class TransferTest : public SimAppTest {
 protected:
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
};

}  // namespace porvale::app::testing

/*
 * Builds an application directly on the test shell, without the full start sequence, and registers
 * the session and transfers commands on it. No device is present until connect() puts one in the
 * slot, so tests can also call commands while disconnected.
 */
#include "sim_app_test.hpp"

#include <mutex>

#include "frame/subsystem.hpp"
#include "porvale/engine/device.hpp"
#include "porvale/engine/task_pool.hpp"
#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"

namespace porvale::app::testing {

// Success and a missing answer come back in angle brackets, so a comparison with an expected error
// fails and shows what happened instead.
std::string error_of(const std::optional<shell::CommandResult>& r) {
  if (!r) return "<no answer>";
  if (*r) return "<ok " + (*r)->dump() + ">";
  return r->error();
}

SimAppTest::SimAppTest() {
  app = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(4), env()});
  app->manage(slot);
  app->manage(active);
  frame::register_commands(*app, {session::session_subsystem(), transfers::transfers_subsystem()});
}

// The device is opened before the lock is taken, so the slot is held only for the store. A failed
// open ends this function alone and leaves the slot as it was.
void SimAppTest::connect() {
  auto device = engine::Device::open(env());
  ASSERT_TRUE(device.has_value()) << device.error().display();
  std::lock_guard lk(slot->mu);
  slot->device.emplace(std::move(*device));
}

bool SimAppTest::connected() const {
  std::lock_guard lk(slot->mu);
  return slot->device.has_value();
}

std::optional<shell::CommandResult> SimAppTest::call(const std::string& name, shell::Json args,
                                                     std::chrono::milliseconds timeout) {
  return shell->call(*app, name, std::move(args), timeout);
}

}  // namespace porvale::app::testing

// Through the dispatcher on the program's lanes: what a user's Eject leaves behind never
// holds up what comes after it. A new session answers however many ended sessions still
// have a transfer hung in the device, and no connect asked for before an Eject, queued or
// opening, leaves a session after it.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "frame/application.hpp"
#include "frame/managed_state.hpp"
#include "frame/run.hpp"
#include "frame/subsystem.hpp"
#include "porvale/engine/task_pool.hpp"
#include "porvale/testing/sim_device.hpp"
#include "session/session.hpp"
#include "session/session_state.hpp"
#include "session/subsystem.hpp"
#include "test_shell.hpp"
#include "transfers/subsystem.hpp"

namespace porvale::app::session {
namespace {

using namespace std::chrono_literals;

// A limit no answer should come near; a call that reaches it never answered.
constexpr auto kNoAnswer = 10s;

// The application with the session's and the transfers' commands on lanes of the
// program's sizes, the simulated device on virtual time.
class EjectOverWork : public ::testing::Test, public porvale::testing::SimDevice {
 protected:
  EjectOverWork() {
    app = std::make_unique<frame::Application>(shell, frame::Services{device_lane, env()});
    session_subsystem().manage(*app);
    transfers::transfers_subsystem().manage(*app);
    app->manage(std::make_shared<frame::SessionEpoch>());
    frame::register_commands(*app, {session_subsystem(), transfers::transfers_subsystem()});
  }
  ~EjectOverWork() override {
    port->release_stalls();
    app.reset();
  }

  std::optional<shell::CommandResult> call(const std::string& name, shell::Json args = shell::Json::object()) {
    return shell->call(*app, name, std::move(args), kNoAnswer);
  }
  // A call while virtual time moves on in small steps, as a close's limit needs.
  std::optional<shell::CommandResult> call_with_time_moving(const std::string& name) {
    auto running = std::async(std::launch::async, [this, name] { return call(name); });
    while (running.wait_for(1ms) != std::future_status::ready) clock->advance(50ms);
    return running.get();
  }
  // A call delivered to the dispatcher before this returns, as the page's next one; its
  // answer comes later.
  std::future<shell::CommandResult> send(const std::string& name, shell::Json args) {
    auto answer = std::make_shared<std::promise<shell::CommandResult>>();
    auto future = answer->get_future();
    shell::PageCall page_call{name, std::move(args), [answer](shell::CommandResult r) { answer->set_value(std::move(r)); }};
    shell->on_main([&] { app->deliver_page_call(std::move(page_call)); });
    return future;
  }
  [[nodiscard]] bool has_session() const {
    auto slot = app->handle().state<SessionSlot>();
    std::lock_guard lk(slot->mu);
    return slot->device.has_value();
  }

  app::testing::TempFolder temp;
  std::shared_ptr<app::testing::TestShell> shell = std::make_shared<app::testing::TestShell>();
  std::shared_ptr<engine::TaskPool> device_lane = std::make_shared<engine::TaskPool>(frame::Platform{}.workers);
  std::unique_ptr<frame::Application> app;
};

std::string text_of(const std::optional<shell::CommandResult>& r) {
  if (!r) return "<no answer>";
  if (*r) return "<ok " + (*r)->dump() + ">";
  return r->error();
}

// Each cycle leaves a download hung in the device for good: its worker of the device
// lane is held in a read no one will ever answer. More cycles than the lane has workers,
// and each new session still answers; at most as many workers as the lane has stand in
// for held ones, and once the device lets go they all come back.
TEST_F(EjectOverWork, ANewSessionAnswersWhateverTransfersOfEndedSessionsHangInTheDevice) {
  constexpr int kCycles = 20;
  const std::size_t workers = device_lane->size();
  ASSERT_LT(workers, static_cast<std::size_t>(kCycles)) << "the cycles must outnumber the lane's workers";
  const std::uint32_t file = add_seeded("v.bin", 1 << 20);
  fault({{"fault", "hang"}, {"op", "read_partial"}, {"from_call", 1}});
  fault({{"fault", "hang"}, {"op", "read_whole"}, {"from_call", 1}});

  auto first = call("connect_device");
  ASSERT_TRUE(first && *first) << text_of(first);
  std::vector<std::future<shell::CommandResult>> downloads;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    shell::Json args = {{"storage_id", storage},
                        {"object_handle", file},
                        {"local_path", (temp.path() / ("v" + std::to_string(cycle) + ".bin")).string()},
                        {"transfer_id", cycle},
                        {"delete_source", false},
                        {"verify_checksum", false}};
    downloads.push_back(send("download", {{"args", args}}));
    ASSERT_TRUE(port->wait_for_stalled(static_cast<std::size_t>(cycle), kNoAnswer)) << "the download never read";

    auto ejected = call_with_time_moving("eject_device");
    ASSERT_TRUE(ejected && *ejected) << text_of(ejected);
    auto connected = call("connect_device");
    ASSERT_TRUE(connected && *connected) << text_of(connected);
    auto storages = call("list_storages");
    ASSERT_TRUE(storages && *storages) << "the new session: " << text_of(storages);
    EXPECT_EQ((*storages)->size(), 1u);
  }
  // The bound: no more stand-ins than the lane's own workers; the held workers beyond
  // them keep their seats, each said once in the log.
  EXPECT_EQ(device_lane->unseated(), workers);
  EXPECT_EQ(logger->count("a worker stays held by a request of the ended session: no stand-in could take "
                            "its seat (its lane has as many stand-ins as workers, or the system refused a "
                            "thread), so the lane runs with one worker fewer until the Device answers"),
            kCycles - workers);

  // The device lets go: every hung download answers, the stand-ins' seats go back, and
  // the session of the last cycle stays.
  port->release_stalls();
  for (auto& d : downloads) ASSERT_EQ(d.wait_for(kNoAnswer), std::future_status::ready) << "a download never answered";
  for (int i = 0; i < 2000 && device_lane->unseated() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(device_lane->unseated(), 0u);
  EXPECT_EQ(device_lane->size(), workers);
  EXPECT_TRUE(has_session());
  auto storages = call("list_storages");
  EXPECT_TRUE(storages && *storages) << text_of(storages);
}

// Four connects while the Device's open hangs: the connect lane's two workers open, the
// other two wait for a worker. An Eject holds over all four: none leaves a session once
// the opens return, the two queued ones open nothing, and a connect asked for after the
// Eject opens as ever.
TEST_F(EjectOverWork, AnEjectHoldsOverEveryConnectAskedBeforeItQueuedOrOpening) {
  constexpr int kConnects = 4;
  ASSERT_LT(frame::kConnectWorkers, static_cast<std::size_t>(kConnects)) << "some connects must wait for a worker";
  ASSERT_TRUE(port->add_fault({{"fault", "hang"}, {"op", "open"}, {"from_call", 1}}));
  std::vector<std::future<shell::CommandResult>> connects;
  for (int i = 0; i < kConnects; ++i) connects.push_back(send("connect_device", shell::Json::object()));
  ASSERT_TRUE(port->wait_for_stalled(frame::kConnectWorkers, kNoAnswer));

  auto ejected = call("eject_device");
  ASSERT_TRUE(ejected && *ejected) << text_of(ejected);
  port->clear_faults();
  port->release_stalls();
  for (auto& c : connects) {
    ASSERT_EQ(c.wait_for(kNoAnswer), std::future_status::ready);
    EXPECT_EQ(text_of(c.get()), std::string(kEjectedWhileConnecting));
  }
  EXPECT_FALSE(has_session());
  EXPECT_TRUE(app->handle().state<EjectedFlag>()->value.load());
  // Only the two that had started opened the Device, and what they opened is closed.
  EXPECT_EQ(port->count_requests("open"), frame::kConnectWorkers);
  EXPECT_EQ(port->open_sessions(), 0u);
  auto storages = call("list_storages");
  EXPECT_EQ(text_of(storages), std::string(kNoDeviceConnected));

  auto again = call("connect_device");
  ASSERT_TRUE(again && *again) << text_of(again);
  EXPECT_TRUE(has_session());
  EXPECT_FALSE(app->handle().state<EjectedFlag>()->value.load());
  storages = call("list_storages");
  EXPECT_TRUE(storages && *storages) << text_of(storages);
}

// A slow connect, then an Eject that waits for a local worker (every one of them held, as
// by log exports into a frozen file system), then a fast connect. The fast connect's
// session stands whenever the Eject reaches its worker, and whenever the slow connect's
// open returns: the slow one answers that it was ejected when the Eject ran before its
// open returned, and that it was replaced otherwise.
TEST_F(EjectOverWork, ASlowConnectAskedBeforeAnEjectAndAFastConnectLeavesTheFastOnesSession) {
  struct Case {
    const char* label;
    bool eject_first;  // the Eject reaches its worker before the slow open returns
    std::string slow_answer;
  };
  const Case cases[] = {
      {"eject_after_the_fast_connect_opened", true, std::string(kEjectedWhileConnecting)},
      {"eject_after_the_slow_connect_answered", false, std::string(kReplacedByLaterConnect)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    port->clear_faults();
    ASSERT_TRUE(port->add_fault({{"fault", "hang"}, {"op", "open"}}));
    const std::uint64_t epoch_before = app->handle().state<frame::SessionEpoch>()->value.load();
    auto slow = send("connect_device", shell::Json::object());
    ASSERT_TRUE(port->wait_for_stalled(1, kNoAnswer));

    std::promise<void> frozen;
    std::shared_future<void> thawed = frozen.get_future().share();
    auto held = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < frame::kLocalWorkers; ++i)
      app->handle().spawn([thawed, held] { ++*held; thawed.wait(); }, frame::Lane::Local);
    while (held->load() < frame::kLocalWorkers) std::this_thread::sleep_for(1ms);
    auto eject = send("eject_device", shell::Json::object());

    auto fast = call("connect_device");
    ASSERT_TRUE(fast && *fast) << text_of(fast);
    const auto fast_epoch = (**fast)["epoch"];
    if (c.eject_first) {
      frozen.set_value();
      ASSERT_EQ(eject.wait_for(kNoAnswer), std::future_status::ready);
      EXPECT_EQ(text_of(eject.get()), "<ok null>");
      port->release_stalls();
      ASSERT_EQ(slow.wait_for(kNoAnswer), std::future_status::ready);
      EXPECT_EQ(text_of(slow.get()), c.slow_answer);
    } else {
      port->release_stalls();
      ASSERT_EQ(slow.wait_for(kNoAnswer), std::future_status::ready);
      EXPECT_EQ(text_of(slow.get()), c.slow_answer);
      frozen.set_value();
      ASSERT_EQ(eject.wait_for(kNoAnswer), std::future_status::ready);
      EXPECT_EQ(text_of(eject.get()), "<ok null>");
    }
    // The fast connect's session, under the epoch it answered, raised by it alone.
    EXPECT_EQ(fast_epoch, epoch_before + 1);
    EXPECT_EQ(app->handle().state<frame::SessionEpoch>()->value.load(), epoch_before + 1);
    {
      auto slot = app->handle().state<SessionSlot>();
      std::lock_guard lk(slot->mu);
      ASSERT_TRUE(slot->device.has_value());
      EXPECT_EQ(shell::Json(slot->epoch), fast_epoch);
    }
    EXPECT_FALSE(app->handle().state<EjectedFlag>()->value.load());
    EXPECT_EQ(port->open_sessions(), 1u);
    auto storages = call("list_storages");
    EXPECT_TRUE(storages && *storages) << text_of(storages);
  }
}

}  // namespace
}  // namespace porvale::app::session

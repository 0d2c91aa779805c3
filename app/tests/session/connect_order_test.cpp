// Connects and Ejects in flight together, in whatever order they reach their workers and
// their opens finish: what stands afterwards is what the last call asked for, on a Device
// that lets sessions open side by side and on one that one session claims at a time. Each
// connect's open waits at a gate of its own, so a schedule decides which open finishes when.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "session_fixture.hpp"

namespace porvale::app::session {
namespace {

using namespace std::chrono_literals;
using testing::SessionFixture;

// A limit no step should come near; a step that reaches it never got where it was going.
constexpr auto kNoAnswer = 5s;

// The call whose open runs on this thread; 0: its open goes straight through.
thread_local std::uint64_t t_call = 0;

// Where each call stands: at its open's gate, or answered. Told by the calls' threads.
class Gates {
 public:
  void arrive(std::uint64_t call) {
    std::unique_lock lk(mu_);
    arrived_.insert(call);
    cv_.notify_all();
    cv_.wait(lk, [&] { return all_open_ || open_.count(call) > 0; });
    // Let through once: the call's next try waits at the gate again.
    if (once_.erase(call) > 0) {
      open_.erase(call);
      arrived_.erase(call);
    }
  }
  void open(std::uint64_t call) {
    std::lock_guard lk(mu_);
    open_.insert(call);
    cv_.notify_all();
  }
  void open_once(std::uint64_t call) {
    std::lock_guard lk(mu_);
    open_.insert(call);
    once_.insert(call);
    cv_.notify_all();
  }
  void open_all() {
    std::lock_guard lk(mu_);
    all_open_ = true;
    cv_.notify_all();
  }
  void answer(std::uint64_t call, shell::CommandResult result) {
    std::lock_guard lk(mu_);
    answers_.emplace(call, std::move(result));
    cv_.notify_all();
  }
  // Until the call waits at its gate or has answered; false at the limit.
  bool wait_at_gate_or_answered(std::uint64_t call) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kNoAnswer, [&] { return answers_.count(call) > 0 || waiting(call); });
  }
  // `meanwhile` runs every millisecond it waits, without the lock.
  bool wait_answered(std::uint64_t call, const std::function<void()>& meanwhile) {
    const auto until = std::chrono::steady_clock::now() + kNoAnswer;
    std::unique_lock lk(mu_);
    while (!cv_.wait_for(lk, 1ms, [&] { return answers_.count(call) > 0; })) {
      if (std::chrono::steady_clock::now() > until) return false;
      lk.unlock();
      meanwhile();
      lk.lock();
    }
    return true;
  }
  [[nodiscard]] bool at_gate(std::uint64_t call) const {
    std::lock_guard lk(mu_);
    return waiting(call);
  }
  // The answer in words: "epoch N" for a session, "null" for an eject's answer, or the
  // refusal's text.
  [[nodiscard]] std::string said(std::uint64_t call) const {
    std::lock_guard lk(mu_);
    auto it = answers_.find(call);
    if (it == answers_.end()) return waiting(call) ? "<still at its gate>" : "<no answer>";
    const shell::CommandResult& r = it->second;
    if (!r) return r.error();
    if (r->is_null()) return "null";
    return "epoch " + r->value("epoch", shell::Json()).dump();
  }

 private:
  [[nodiscard]] bool waiting(std::uint64_t call) const {
    return arrived_.count(call) > 0 && open_.count(call) == 0 && !all_open_;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::uint64_t> arrived_, open_, once_;
  bool all_open_ = false;
  std::map<std::uint64_t, shell::CommandResult> answers_;
};

// The simulated device's port, each connect's open held at its gate first.
class GatedPort final : public mtp::Port {
 public:
  GatedPort(std::shared_ptr<mtp::Port> device, std::shared_ptr<Gates> gates)
      : device_(std::move(device)), gates_(std::move(gates)) {}
  mtp::MtpResult<std::vector<engine::DeviceListing>> enumerate() override { return device_->enumerate(); }
  mtp::MtpResult<std::shared_ptr<mtp::Session>> open(const mtp::OpenOptions& options) override {
    if (t_call != 0) gates_->arrive(t_call);
    return device_->open(options);
  }

 private:
  std::shared_ptr<mtp::Port> device_;
  std::shared_ptr<Gates> gates_;
};

enum class Kind { Connect, Eject };

// Calls asked for in order, each run on a thread of its own once it "reaches its worker".
class Schedule {
 public:
  // `exclusive`: the Device's USB interface goes to one session at a time.
  explicit Schedule(bool exclusive = false)
      : f([this](std::shared_ptr<sim::SimPort> sim) { return std::make_shared<GatedPort>(std::move(sim), gates); }) {
    f.port->set_capabilities({.exclusive_claim = exclusive});
  }
  ~Schedule() {
    gates->open_all();
    for (auto& t : threads_) t.join();
  }

  // Numbered as the dispatcher numbers a call when it arrives.
  std::uint64_t ask(Kind kind) {
    const std::uint64_t call = f.handle().number_call();
    kinds_.emplace(call, kind);
    return call;
  }
  // The call runs until its open waits at its gate, or to its answer.
  ::testing::AssertionResult start(std::uint64_t call) {
    const Kind kind = kinds_.at(call);
    threads_.emplace_back([this, call, kind] {
      t_call = call;
      gates->answer(call, kind == Kind::Connect
                              ? connect_device(f.handle(), f.state, f.ejected, f.epoch, f.connecting, call)
                              : eject_device(f.handle(), f.state, f.ejected, call));
    });
    if (gates->wait_at_gate_or_answered(call)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "call " << call << " neither opened nor answered";
  }
  // The calls' opens go on together; until each has answered, while virtual time moves
  // on for an open's pauses between retries.
  ::testing::AssertionResult open(const std::vector<std::uint64_t>& calls) {
    for (auto call : calls) gates->open(call);
    return answered(calls);
  }
  // Until each call has answered, while virtual time moves on; not while a session of the
  // program is closing, which takes no time at all here but whose limit runs on that time.
  ::testing::AssertionResult answered(const std::vector<std::uint64_t>& calls) {
    for (auto call : calls)
      if (!gates->wait_answered(call, [this] {
            if (f.state->closing->load() == 0) f.clock->advance(250ms);
          }))
        return ::testing::AssertionFailure() << "call " << call << " never answered";
    return ::testing::AssertionSuccess();
  }
  [[nodiscard]] const std::map<std::uint64_t, Kind>& calls() const { return kinds_; }

  // The call whose session stands (0: none) and that session's epoch.
  [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> standing() const {
    std::lock_guard lk(f.state->mu);
    if (!f.state->device) return {0, 0};
    return {f.state->asked, f.state->epoch};
  }
  // The sessions the device still has open, once the closes and drops under way are done.
  [[nodiscard]] std::size_t open_sessions_settled(std::size_t expected) const {
    for (auto until = std::chrono::steady_clock::now() + kNoAnswer;
         f.port->open_sessions() != expected && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(1ms);
    return f.port->open_sessions();
  }

  std::shared_ptr<Gates> gates = std::make_shared<Gates>();
  SessionFixture f;

 private:
  std::map<std::uint64_t, Kind> kinds_;
  std::vector<std::thread> threads_;
};

// One step of a schedule: call n (numbered in asking order from 1) reaches its worker, or
// its open finishes.
struct Step {
  bool open;
  std::uint64_t call;
};
Step reach(std::uint64_t call) { return {false, call}; }
Step finish(std::uint64_t call) { return {true, call}; }

const std::string kEjected(kEjectedWhileConnecting);
const std::string kReplaced(kReplacedByLaterConnect);

struct OrderCase {
  const char* label;
  std::vector<Kind> calls;
  std::vector<Step> steps;
  std::vector<std::string> answers;  // in asking order
  std::uint64_t stands;              // the call whose session stands; 0: none
  bool ejected;
  std::uint64_t epoch;  // the epoch counter afterwards: one per connect answered with a session
  std::size_t opens;    // opens that reached the device
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }

constexpr Kind C = Kind::Connect;
constexpr Kind E = Kind::Eject;

// Each case on both kinds of Device: true, the one whose interface one session claims.
using OrderOnDevice = std::tuple<OrderCase, bool>;
std::string device_kind(bool exclusive) { return exclusive ? "claimed_by_one_session" : "opened_side_by_side"; }
std::string case_name(const ::testing::TestParamInfo<OrderOnDevice>& info) {
  return std::string(std::get<0>(info.param).label) + "_on_a_device_" + device_kind(std::get<1>(info.param));
}

class ConnectOrder : public ::testing::TestWithParam<OrderOnDevice> {};

TEST_P(ConnectOrder, WhatStandsIsWhatTheLastCallAskedFor) {
  const auto& [c, exclusive] = GetParam();
  Schedule s(exclusive);
  for (Kind k : c.calls) s.ask(k);
  for (const Step& step : c.steps) {
    if (step.open) {
      ASSERT_TRUE(s.open({step.call}));
    } else {
      ASSERT_TRUE(s.start(step.call));
    }
  }
  std::vector<std::string> said;
  for (std::uint64_t call = 1; call <= c.calls.size(); ++call) said.push_back(s.gates->said(call));
  EXPECT_EQ(said, c.answers);
  const auto [stands, epoch] = s.standing();
  EXPECT_EQ(stands, c.stands);
  if (c.stands != 0) {
    EXPECT_EQ("epoch " + std::to_string(epoch), c.answers[c.stands - 1]) << "the standing session's epoch";
  }
  EXPECT_EQ(s.f.ejected->value.load(), c.ejected);
  EXPECT_EQ(s.f.epoch->value.load(), c.epoch);
  EXPECT_EQ(s.f.port->count_requests("open"), c.opens);
  EXPECT_EQ(s.f.connecting->count(), 0u);
  // Nothing a refused connect opened stays open beside the slot's session.
  EXPECT_EQ(s.open_sessions_settled(c.stands != 0 ? 1 : 0), c.stands != 0 ? 1u : 0u);
}

// C1's open is slow, E2 waits for a worker, C3's open is fast.
INSTANTIATE_TEST_SUITE_P(
    SlowConnectEjectFastConnect, ConnectOrder,
    ::testing::Combine(::testing::Values(
        OrderCase{"eject_before_the_later_connect_reaches_its_worker", {C, E, C},
                  {reach(1), reach(2), reach(3), finish(3), finish(1)},
                  {kEjected, "null", "epoch 1"}, 3, false, 1, 2},
        OrderCase{"eject_while_the_later_connect_opens", {C, E, C},
                  {reach(1), reach(3), reach(2), finish(3), finish(1)},
                  {kEjected, "null", "epoch 1"}, 3, false, 1, 2},
        OrderCase{"eject_after_the_later_connect_opened", {C, E, C},
                  {reach(1), reach(3), finish(3), reach(2), finish(1)},
                  {kEjected, "null", "epoch 1"}, 3, false, 1, 2},
        OrderCase{"eject_after_the_earlier_connect_finished", {C, E, C},
                  {reach(1), reach(3), finish(3), finish(1), reach(2)},
                  {kReplaced, "null", "epoch 1"}, 3, false, 1, 2},
        OrderCase{"eject_before_the_earlier_connect_reaches_its_worker", {C, E, C},
                  {reach(2), reach(1), reach(3), finish(3)},
                  {kEjected, "null", "epoch 1"}, 3, false, 1, 1},
        OrderCase{"earlier_connect_reaches_its_worker_after_the_later_one_opened", {C, E, C},
                  {reach(3), finish(3), reach(1), reach(2)},
                  {kReplaced, "null", "epoch 1"}, 3, false, 1, 1},
        OrderCase{"eject_before_the_earlier_open_finishes", {C, E, C},
                  {reach(1), reach(2), finish(1), reach(3), finish(3)},
                  {kEjected, "null", "epoch 1"}, 3, false, 1, 2},
        OrderCase{"each_in_turn_the_eject_last_to_its_worker", {C, E, C},
                  {reach(1), finish(1), reach(3), finish(3), reach(2)},
                  {"epoch 1", "null", "epoch 2"}, 3, false, 2, 2},
        OrderCase{"each_in_turn", {C, E, C},
                  {reach(1), finish(1), reach(2), reach(3), finish(3)},
                  {"epoch 1", "null", "epoch 2"}, 3, false, 2, 2},
        OrderCase{"an_eject_asked_last_holds_over_both", {C, C, E},
                  {reach(1), reach(2), finish(2), reach(3), finish(1)},
                  {kEjected, "epoch 1", "null"}, 0, true, 1, 2}),
                       ::testing::Bool()),
    case_name);

// Connects in flight, no Eject. An earlier connect whose open finishes once a later one has
// begun to open yields to it, so that on a Device claimed by one session the later one's
// open can go through.
INSTANTIATE_TEST_SUITE_P(
    Connects, ConnectOrder,
    ::testing::Combine(::testing::Values(
        OrderCase{"the_later_open_finishes_first", {C, C}, {reach(1), reach(2), finish(2), finish(1)},
                  {kReplaced, "epoch 1"}, 2, false, 1, 2},
        OrderCase{"the_earlier_reaches_its_worker_after_the_later_opened", {C, C},
                  {reach(2), finish(2), reach(1)}, {kReplaced, "epoch 1"}, 2, false, 1, 1},
        OrderCase{"the_opens_finish_in_order", {C, C}, {reach(1), reach(2), finish(1), finish(2)},
                  {kReplaced, "epoch 1"}, 2, false, 1, 2},
        OrderCase{"the_earlier_open_finishes_before_the_later_connect_reaches_its_worker", {C, C},
                  {reach(1), finish(1), reach(2), finish(2)}, {"epoch 1", "epoch 2"}, 2, false, 2, 2},
        OrderCase{"three_opens_finish_in_order", {C, C, C},
                  {reach(1), reach(2), reach(3), finish(1), finish(2), finish(3)},
                  {kReplaced, kReplaced, "epoch 1"}, 3, false, 1, 3},
        OrderCase{"three_the_last_open_finishes_first", {C, C, C},
                  {reach(1), reach(2), reach(3), finish(3), finish(2), finish(1)},
                  {kReplaced, kReplaced, "epoch 1"}, 3, false, 1, 3},
        OrderCase{"three_the_middle_open_finishes_before_the_last_reaches_its_worker", {C, C, C},
                  {reach(1), reach(2), finish(2), reach(3), finish(1), finish(3)},
                  {kReplaced, "epoch 1", "epoch 2"}, 3, false, 2, 3}),
                       ::testing::Bool()),
    case_name);

// The earlier connect's open went through while the later one was opening, and its close
// still waits for the Device: on a Device claimed by one session the later open meets the
// interface held by this very program. It waits for the earlier connect to let go, without
// a word to the page of another program, and its session stands.
TEST(ConnectOrderClaimedInterface, ALaterConnectWaitsSilentlyForAnEarlierOneToLetGo) {
  Schedule s(/*exclusive=*/true);
  const std::uint64_t earlier = s.ask(Kind::Connect);
  const std::uint64_t later = s.ask(Kind::Connect);
  ASSERT_TRUE(s.start(earlier));
  ASSERT_TRUE(s.start(later));
  ASSERT_TRUE(s.f.port->add_fault({{"fault", "hang"}, {"op", "close"}}));
  s.gates->open(earlier);
  ASSERT_TRUE(s.f.port->wait_for_stalled(1, kNoAnswer)) << "the earlier connect never closed what it opened";
  // The later open's first try meets the interface the earlier connect still holds, and
  // waits for it; its next try waits at the gate until the test lets it through.
  s.gates->open_once(later);
  const std::string waits =
      "an earlier connect still holds the Device's USB interface while it yields; the connect waits for it";
  for (const auto until = std::chrono::steady_clock::now() + kNoAnswer;
       s.f.logger->with_message(waits).empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::yield();
  ASSERT_EQ(s.f.logger->with_message(waits).size(), 1u) << "the later open never met the held interface";
  EXPECT_EQ(s.f.event_names(), std::vector<std::string>{});
  s.f.port->release_stalls();
  ASSERT_TRUE(s.gates->wait_answered(earlier, [] {}));
  ASSERT_TRUE(s.gates->wait_at_gate_or_answered(later));
  ASSERT_TRUE(s.gates->at_gate(later)) << s.gates->said(later);
  ASSERT_TRUE(s.open({later}));
  EXPECT_EQ(s.gates->said(earlier), kReplaced);
  EXPECT_EQ(s.gates->said(later), "epoch 1");
  EXPECT_EQ(s.standing().first, later);
  EXPECT_EQ(s.f.port->count_requests("open"), 3u);
  EXPECT_EQ(s.f.event_names(), std::vector<std::string>{}) << "the program's own claim was told as another's";
  EXPECT_EQ(s.f.logger->messages(engine::Level::Warn), std::vector<std::string>{});
  EXPECT_EQ(s.open_sessions_settled(1), 1u);
}

// The earlier connect's open fails once the later connect's session stands (the interface
// is claimed by it, or the device answers no more): it answers that it was replaced, not
// with the failure, says nothing of a held interface, and does not try again.
TEST(ConnectOrderFailedOpen, AnEarlierConnectWhoseOpenFailsSaysItWasReplaced) {
  for (const char* kind : {"NoMtpInterface", "HeldExclusively"}) {
    SCOPED_TRACE(kind);
    Schedule s;
    const std::uint64_t earlier = s.ask(Kind::Connect);
    const std::uint64_t later = s.ask(Kind::Connect);
    ASSERT_TRUE(s.start(earlier));
    ASSERT_TRUE(s.start(later));
    ASSERT_TRUE(s.open({later}));
    ASSERT_TRUE(s.f.port->add_fault({{"fault", "error"}, {"op", "open"}, {"kind", kind}, {"from_call", 1}}));
    ASSERT_TRUE(s.open({earlier}));
    EXPECT_EQ(s.gates->said(earlier), kReplaced);
    EXPECT_EQ(s.gates->said(later), "epoch 1");
    EXPECT_EQ(s.standing().first, later);
    EXPECT_EQ(s.f.epoch->value.load(), 1u);
    EXPECT_EQ(s.f.event_names(), std::vector<std::string>{});
    EXPECT_EQ(s.f.port->count_requests("open"), 2u) << "the overtaken open was tried again";
    EXPECT_EQ(s.open_sessions_settled(1), 1u);
  }
}

// Random schedules of connects and Ejects, sometimes over a session already open, whose
// calls reach their workers and finish their opens in any order, at times two opens at
// once: afterwards the session is the last call's when it was a connect and none when it
// was an Eject, the connects answered with a session have epochs rising in asking order,
// only they raised the epoch, a refusal names a later call that did it, and the device
// has no session open beside the slot's.
class ConnectOrderRandom : public ::testing::TestWithParam<bool> {};

TEST_P(ConnectOrderRandom, AnySchedule) {
  constexpr unsigned kSeeds = 200;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 rng(seed);
    auto chance = [&](unsigned in) { return rng() % in == 0; };
    Schedule s(GetParam());
    std::string steps;
    if (chance(2)) {
      const std::uint64_t before = s.ask(Kind::Connect);
      ASSERT_TRUE(s.start(before));
      ASSERT_TRUE(s.open({before}));
      steps += "C" + std::to_string(before) + " opened first; ";
    }
    std::vector<std::uint64_t> waiting;  // asked, not at a worker yet
    const unsigned count = 2 + rng() % 5;
    for (unsigned i = 0; i < count; ++i) {
      const Kind kind = chance(3) ? Kind::Eject : Kind::Connect;
      const std::uint64_t call = s.ask(kind);
      waiting.push_back(call);
      steps += (kind == Kind::Eject ? "E" : "C") + std::to_string(call) + " ";
    }
    steps += "asked; ";
    std::vector<std::uint64_t> gated;
    while (!waiting.empty() || !gated.empty()) {
      const std::size_t pick = rng() % (waiting.size() + gated.size());
      if (pick < waiting.size()) {
        const std::uint64_t call = waiting[pick];
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(pick));
        steps += "start " + std::to_string(call) + ", ";
        ASSERT_TRUE(s.start(call)) << "seed " << seed << ": " << steps;
        if (s.gates->at_gate(call)) gated.push_back(call);
        continue;
      }
      std::vector<std::uint64_t> now{gated[pick - waiting.size()]};
      gated.erase(gated.begin() + static_cast<std::ptrdiff_t>(pick - waiting.size()));
      if (!gated.empty() && chance(4)) {
        const std::size_t other = rng() % gated.size();
        now.push_back(gated[other]);
        gated.erase(gated.begin() + static_cast<std::ptrdiff_t>(other));
      }
      steps += "open";
      for (auto call : now) steps += " " + std::to_string(call);
      steps += ", ";
      ASSERT_TRUE(s.open(now)) << "seed " << seed << ": " << steps;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + steps);

    const auto& calls = s.calls();
    const std::uint64_t last = calls.rbegin()->first;
    const bool eject_last = calls.rbegin()->second == Kind::Eject;
    std::uint64_t sessions = 0, last_epoch = 0;
    std::string said;
    for (const auto& [call, kind] : calls) {
      const std::string answer = s.gates->said(call);
      said += std::to_string(call) + ": " + answer + "; ";
      if (kind == Kind::Eject) {
        EXPECT_EQ(answer, "null") << "call " << call;
        continue;
      }
      if (answer.rfind("epoch ", 0) == 0) {
        const std::uint64_t epoch = std::stoull(answer.substr(6));
        EXPECT_GT(epoch, last_epoch) << "call " << call << " answered an epoch below an earlier call's";
        last_epoch = epoch;
        ++sessions;
        continue;
      }
      // A refusal stands for a later call of the kind it names.
      const Kind by = answer == kEjected ? Kind::Eject : Kind::Connect;
      EXPECT_TRUE(answer == kEjected || answer == kReplaced) << "call " << call << ": " << answer;
      bool later = false;
      for (auto it = calls.upper_bound(call); it != calls.end(); ++it) later = later || it->second == by;
      EXPECT_TRUE(later) << "call " << call << " said \"" << answer << "\" with no later call of that kind";
    }
    SCOPED_TRACE(said);
    const auto [stands, epoch] = s.standing();
    if (eject_last) {
      EXPECT_EQ(stands, 0u) << "a session stands after the last call, an Eject";
      EXPECT_TRUE(s.f.ejected->value.load());
    } else {
      EXPECT_EQ(stands, last);
      EXPECT_EQ("epoch " + std::to_string(epoch), s.gates->said(last));
      EXPECT_FALSE(s.f.ejected->value.load());
    }
    EXPECT_EQ(s.f.epoch->value.load(), sessions) << "the epoch was raised by a connect that did not stand";
    EXPECT_EQ(s.f.connecting->count(), 0u);
    EXPECT_EQ(s.open_sessions_settled(stands != 0 ? 1 : 0), stands != 0 ? 1u : 0u)
        << "a Device stays open beside the slot's";
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(OnEitherDevice, ConnectOrderRandom, ::testing::Bool(),
                         [](const auto& info) { return "on_a_device_" + device_kind(info.param); });

}  // namespace
}  // namespace porvale::app::session

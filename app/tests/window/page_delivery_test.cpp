// The order in which the window hands the page its events and replies: every event once,
// in order, those that wait together in one call, and each reply after the events
// queued before it, whichever threads add them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "window/page_delivery.hpp"

namespace porvale::app::shell::gtk {
namespace {

using nlohmann::json;

// The [name, payload] pairs a delivery hands the page.
json events_of(const PageDelivery::Delivery& delivery) {
  return delivery.events_json.empty() ? json::array() : json::parse(delivery.events_json);
}

std::string payload(int n) { return json{{"n", n}}.dump(); }

// What the page would see: the events of each delivery, then its replies, as one log.
struct Page {
  std::vector<std::string> log;
  std::size_t deliveries = 0;

  // Takes deliveries until nothing waits; each delivery's replies run after its events.
  void drain(PageDelivery& delivery) {
    do {
      auto next = delivery.take();
      deliveries += 1;
      for (const auto& event : events_of(next)) log.push_back(event[0].get<std::string>() + " " + event[1].dump());
      for (auto& reply : next.replies) reply({});
    } while (delivery.finished());
  }
};

TEST(PageDelivery, EventsWaitingTogetherGoInOneScriptAndTheReplyAfterThem) {
  PageDelivery delivery;
  Page page;
  EXPECT_TRUE(delivery.add_event("\"walk:chunk\"", payload(1))) << "nothing under way: the caller schedules";
  EXPECT_FALSE(delivery.add_event("\"walk:chunk\"", payload(2))) << "one delivery is scheduled already";
  EXPECT_FALSE(delivery.add_reply([&](std::string) { page.log.push_back("reply"); }));
  auto first = delivery.take();
  EXPECT_EQ(first.events, 2u);
  EXPECT_EQ(events_of(first), json::parse(R"([["walk:chunk", {"n": 1}], ["walk:chunk", {"n": 2}]])"));
  ASSERT_EQ(first.replies.size(), 1u);
  EXPECT_TRUE(page.log.empty()) << "a reply runs only once its delivery has reached the page";
  // Added while the delivery is under way: waits for the next one.
  EXPECT_FALSE(delivery.add_event("\"log:line\"", "\"after\""));
  first.replies[0]({});
  EXPECT_TRUE(delivery.finished()) << "more waits";
  page.drain(delivery);
  EXPECT_EQ(page.log, (std::vector<std::string>{"reply", "log:line \"after\""}));
  EXPECT_FALSE(delivery.finished());
  EXPECT_TRUE(delivery.add_event("\"log:line\"", "\"later\"")) << "idle again: the caller schedules";
}

TEST(PageDelivery, AReplyWithNothingBeforeItGoesAloneAndEventsAfterItWait) {
  PageDelivery delivery;
  Page page;
  delivery.add_reply([&](std::string) { page.log.push_back("first reply"); });
  delivery.add_event("\"e\"", payload(1));
  delivery.add_reply([&](std::string) { page.log.push_back("second reply"); });
  auto alone = delivery.take();
  EXPECT_TRUE(alone.events_json.empty());
  EXPECT_EQ(alone.events, 0u);
  ASSERT_EQ(alone.replies.size(), 1u) << "the second reply waits behind the event queued before it";
  alone.replies[0]({});
  ASSERT_TRUE(delivery.finished());
  page.drain(delivery);
  EXPECT_EQ(page.log, (std::vector<std::string>{"first reply", "e {\"n\":1}", "second reply"}));
}

TEST(PageDelivery, TheByteLimitSplitsAFloodWithoutLosingOrDoublingAnEvent) {
  struct Case {
    const char* name;
    std::size_t limit;
    int events;
    std::size_t payload_bytes;
  };
  const Case cases[] = {
      {"many small events over a few deliveries", 4096, 2500, 100},
      {"an event larger than the limit goes alone", 64, 5, 200},
      {"all in one delivery", PageDelivery::kBatchBytes, 300, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageDelivery delivery(c.limit);
    Page page;
    std::vector<std::string> expected;
    for (int n = 0; n < c.events; ++n) {
      const std::string body = json{{"n", n}, {"pad", std::string(c.payload_bytes, 'x')}}.dump();
      delivery.add_event("\"walk:chunk\"", body);
      expected.push_back("walk:chunk " + json::parse(body).dump());
    }
    delivery.add_reply([&](std::string) { page.log.push_back("reply"); });
    expected.push_back("reply");
    std::size_t largest = 0;
    do {
      auto next = delivery.take();
      page.deliveries += 1;
      if (next.events > 1) largest = std::max(largest, next.events_json.size());
      for (const auto& event : events_of(next)) page.log.push_back(event[0].get<std::string>() + " " + event[1].dump());
      for (auto& reply : next.replies) reply({});
    } while (delivery.finished());
    EXPECT_EQ(page.log, expected);
    const std::size_t per_event = c.payload_bytes + 40;
    EXPECT_GE(page.deliveries, c.events * per_event / (c.limit + 200)) << "the limit cuts the flood";
    // The array adds its brackets, and a comma between events, to their bytes.
    EXPECT_LE(largest, c.limit + 200) << "a delivery of several events keeps near the limit";
  }
}

TEST(PageDelivery, FromManyThreadsEachEventArrivesOnceInItsThreadsOrderBeforeItsThreadsReply) {
  PageDelivery delivery;
  constexpr int kThreads = 6;
  constexpr int kPerThread = 400;
  std::vector<std::string> log;  // only the consumer thread touches it
  std::atomic<int> replies_left{kThreads};
  std::atomic<bool> wake{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int n = 0; n < kPerThread; ++n) {
        if (delivery.add_event("\"e\"", json{{"t", t}, {"n", n}}.dump())) wake = true;
        // A reply in the middle and one at the end, as commands answer after their events.
        if (n == kPerThread / 2 || n == kPerThread - 1) {
          if (delivery.add_reply([&log, t, n](std::string) { log.push_back("reply " + std::to_string(t) + " " + std::to_string(n)); }))
            wake = true;
        }
      }
      replies_left -= 1;
    });
  }
  // The consumer: like the main loop, it delivers only when woken, and again while more waits.
  std::size_t events = 0;
  const auto deliver = [&] {
    do {
      auto next = delivery.take();
      for (const auto& event : events_of(next)) {
        log.push_back("event " + std::to_string(event[1]["t"].get<int>()) + " " + std::to_string(event[1]["n"].get<int>()));
        events += 1;
      }
      for (auto& reply : next.replies) reply({});
    } while (delivery.finished());
  };
  while (replies_left.load() > 0 || wake.load()) {
    if (wake.exchange(false))
      deliver();
    else
      std::this_thread::yield();
  }
  for (auto& sender : senders) sender.join();
  deliver();  // whatever came after the last wake
  EXPECT_EQ(events, static_cast<std::size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    int next_event = 0;
    int replies = 0;
    for (const auto& line : log) {
      int thread = -1, n = -1;
      char kind[8] = {};
      ASSERT_EQ(std::sscanf(line.c_str(), "%7s %d %d", kind, &thread, &n), 3) << line;
      if (thread != t) continue;
      if (std::string(kind) == "event") {
        EXPECT_EQ(n, next_event) << "each event once, in its thread's order";
        next_event = n + 1;
      } else {
        EXPECT_EQ(next_event, n + 1) << "the reply comes right after the events its thread queued before it";
        replies += 1;
      }
    }
    EXPECT_EQ(next_event, kPerThread);
    EXPECT_EQ(replies, 2);
  }
}

TEST(PageDelivery, ClearLetsTheWaitingRepliesGoUnrun) {
  PageDelivery delivery;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  delivery.add_event("\"e\"", payload(1));
  delivery.add_reply([held = std::move(held), &ran](std::string) { ran = true; });
  delivery.clear();
  EXPECT_TRUE(watch.expired()) << "the reply's owner sees it dropped";
  EXPECT_FALSE(ran);
  EXPECT_TRUE(delivery.add_event("\"e\"", payload(2))) << "nothing under way after the clear";
}

}  // namespace
}  // namespace porvale::app::shell::gtk

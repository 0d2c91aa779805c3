#include "porvale/engine/channel.hpp"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

TEST(Channel, EndsOnlyWhenTheLastSenderIsDropped) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s) {
    senders.emplace_back([copy = tx, s] {
      for (int i = 0; i < 250; ++i) EXPECT_TRUE(copy.send(s * 1000 + i));
    });
  }
  tx = Sender<int>();  // the original goes; the four copies keep the channel open
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    const int s = *v / 1000, i = *v % 1000;
    EXPECT_GT(i, last[s]) << "one sender's values arrive in order";
    last[s] = i;
    ++count;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, ValuesSentBeforeTheEndAreStillDelivered) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.recv(), "b");
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendAfterTheReceiverIsGoneFails) {
  auto channel = make_channel<int>();
  Sender<int> tx = channel.first;
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(channel.second); }
  EXPECT_FALSE(tx.send(2));
  EXPECT_FALSE(Sender<int>().send(3));  // an empty sender sends nowhere
}

TEST(Channel, CloseWakesTheReceiverWhileSendersLive) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(5));
  rx.close();
  EXPECT_EQ(rx.recv(), 5);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

// The hook runs for each send, after the value is queued, and is let go with the last
// sender: a hook that holds the receiver's side must not keep the channel alive for ever.
TEST(Channel, TheHookRunsAfterEachSendAndGoesWithTheLastSender) {
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> held = owner;
  std::vector<std::size_t> queued_at_hook;
  std::optional<Receiver<int>> rx;
  auto [tx, receiver] = make_channel<int>([owner, &queued_at_hook, &rx] {
    std::size_t n = 0;
    while (rx->try_recv()) ++n;
    queued_at_hook.push_back(n);
  });
  rx.emplace(std::move(receiver));
  owner.reset();
  Sender<int> copy = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(copy.send(2));
  EXPECT_EQ(queued_at_hook, (std::vector<std::size_t>{1, 1}));
  { auto gone = std::move(tx); }
  EXPECT_FALSE(held.expired()) << "a sender is left";
  { auto gone = std::move(copy); }
  EXPECT_TRUE(held.expired());
  rx->wait_for_end();  // returns at once: no sender is left
}

}  // namespace
}  // namespace porvale::engine

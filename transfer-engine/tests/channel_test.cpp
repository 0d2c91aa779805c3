#include "porvale/engine/channel.hpp"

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

}  // namespace
}  // namespace porvale::engine

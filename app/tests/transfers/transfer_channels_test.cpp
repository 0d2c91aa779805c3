#include "transfers/running/transfer_channels.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "porvale/engine/records_json.hpp"
#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::TransferTest;

using TransferChannels = TransferTest;

engine::TransferProgress progress_record(std::uint64_t id, std::uint64_t bytes) {
  return engine::TransferProgress{id, "a.bin", bytes, 100, bytes * 10, 100};
}

constexpr Forwarding kBoth[] = {Forwarding::BySender, Forwarding::ByTask};

const char* label(Forwarding f) { return f == Forwarding::BySender ? "by the sender" : "by a task"; }

TEST_F(TransferChannels, EveryRecordSentIsEmittedInOrderBeforeTheForwarderEnds) {
  for (const Forwarding forwarding : kBoth) {
    SCOPED_TRACE(label(forwarding));
    shell->clear_events();
    auto own = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(2), env()});
    {
      auto sender = std::move(progress_channel(own->handle(), forwarding).sender);
      auto copy = sender;  // a copy is a sender of its own
      for (std::uint64_t b : {10, 20, 30}) sender.send(progress_record(4, b));
      { auto gone = std::move(sender); }
      copy.send(progress_record(4, 100));
    }
    own.reset();  // its tasks have ended
    const auto progress = events("transfer:progress");
    ASSERT_EQ(progress.size(), 4u);
    std::vector<std::uint64_t> bytes;
    for (const auto& e : progress) bytes.push_back(e.payload["bytes_transferred"].get<std::uint64_t>());
    EXPECT_EQ(bytes, (std::vector<std::uint64_t>{10, 20, 30, 100}));
    EXPECT_EQ(progress[0].payload.dump(),
              R"({"transfer_id":4,"filename":"a.bin","bytes_transferred":10,"total_bytes":100,"speed_bps":100,"elapsed_ms":100})");
  }
  auto file_sender = std::move(tree_file_channel(app->handle()).sender);
  file_sender.send(engine::TransferredFile{7, "x.txt", 3, "/tmp/x.txt"});
  auto dragged_sender = std::move(dragged_file_channel(app->handle()).sender);
  dragged_sender.send(engine::TransferredFile{8, "y.txt", 4, "/tmp/y.txt"});
  { auto gone = std::move(file_sender); }
  { auto gone = std::move(dragged_sender); }
  settle();

  const auto files = events("transfer:file");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].payload.dump(), R"({"transfer_id":7,"name":"x.txt","bytes":3,"local_path":"/tmp/x.txt"})");
  const auto dragged = events("transfer:dragged-file");
  ASSERT_EQ(dragged.size(), 1u);
  EXPECT_EQ(dragged[0].payload["transfer_id"], 8);
}

// The drain hands over every record once, in order, whether the forwarding task has
// not started yet (its worker is taken), or runs beside it.
TEST_F(TransferChannels, TheDrainReturnsOnlyOnceEveryRecordIsEmittedAndNoneTwice) {
  for (const bool worker_free : {false, true}) {
    SCOPED_TRACE(worker_free ? "the forwarder runs" : "the forwarder cannot run yet");
    shell->clear_events();
    auto one = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(1), env()});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    if (!worker_free) one->handle().spawn([released] { released.wait(); });

    auto channel = progress_channel(one->handle(), Forwarding::ByTask);
    for (std::uint64_t b : {1, 2, 3, 4}) channel.sender.send(progress_record(9, b));
    { auto gone = std::move(channel.sender); }
    channel.drain.wait();

    std::vector<std::uint64_t> bytes;
    for (const auto& e : shell->events_named("transfer:progress"))
      bytes.push_back(e.payload["bytes_transferred"].get<std::uint64_t>());
    EXPECT_EQ(bytes, (std::vector<std::uint64_t>{1, 2, 3, 4}));

    release.set_value();
    one.reset();  // the forwarder has run by now, and found nothing left
    EXPECT_EQ(shell->events_named("transfer:progress").size(), 4u);
  }
}

// A record goes out as it is sent, on the sender's thread: with every worker of the
// lanes taken (a frozen phone holding them, other transfers), the progress of a transfer
// that runs still reaches the page while it runs, not only at its end.
TEST_F(TransferChannels, ARecordIsEmittedAsItIsSentWhileEveryWorkerIsTaken) {
  auto one = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(1), env()});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  one->handle().spawn([released] { released.wait(); });

  auto channel = progress_channel(one->handle(), Forwarding::BySender);
  channel.sender.send(progress_record(9, 1));
  EXPECT_EQ(shell->events_named("transfer:progress").size(), 1u);
  channel.sender.send(progress_record(9, 2));
  EXPECT_EQ(shell->events_named("transfer:progress").size(), 2u);
  { auto gone = std::move(channel.sender); }
  channel.drain.wait();
  release.set_value();
  one.reset();
  EXPECT_EQ(shell->events_named("transfer:progress").size(), 2u);
}

// Senders on several threads: every record goes out once, each sender's in its order, and
// the drain returns only once the last sender is gone and everything is out.
TEST_F(TransferChannels, TheDrainWaitsForTheLastSenderAndEveryRecordLeavesOnce) {
  for (const Forwarding forwarding : kBoth) {
    SCOPED_TRACE(label(forwarding));
    shell->clear_events();
    auto channel = progress_channel(app->handle(), forwarding);
    constexpr std::uint64_t kPerSender = 200;
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> senders;
    for (std::uint64_t s = 0; s < 4; ++s) {
      senders.emplace_back([copy = channel.sender, s, started] {
        started.wait();
        for (std::uint64_t i = 0; i < kPerSender; ++i) copy.send(progress_record(s, i));
      });
    }
    { auto gone = std::move(channel.sender); }
    std::thread drainer([&] { channel.drain.wait(); });
    go.set_value();
    drainer.join();
    // The drain returned: every copy is gone by now, and with it every record.
    const auto progress = shell->events_named("transfer:progress");
    ASSERT_EQ(progress.size(), 4 * kPerSender);
    std::vector<std::uint64_t> next(4, 0);
    for (const auto& e : progress) {
      const auto s = e.payload["transfer_id"].get<std::uint64_t>();
      EXPECT_EQ(e.payload["bytes_transferred"].get<std::uint64_t>(), next[s]++);
    }
    for (auto& t : senders) t.join();
  }
}

TEST(TransferForwarder, AFailedEmissionDoesNotStopTheNext) {
  auto [sender, receiver] = engine::make_channel<engine::TransferProgress>();
  for (std::uint64_t b : {1, 2, 3}) sender.send(progress_record(1, b));
  { auto gone = std::move(sender); }
  std::vector<std::uint64_t> tried;
  forward_queued<engine::TransferProgress>(receiver, [&](const shell::Json& payload) -> shell::ShellStatus {
    tried.push_back(payload["bytes_transferred"].get<std::uint64_t>());
    if (tried.size() == 1) return tl::unexpected(std::string("the page is gone"));
    return {};
  });
  EXPECT_EQ(tried, (std::vector<std::uint64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace porvale::app::transfers

#include "transfers/transfer_channels.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "porvale/engine/records_json.hpp"
#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::TransferTest;

using TransferChannels = TransferTest;

engine::TransferProgress progress_record(std::uint64_t id, std::uint64_t bytes) {
  return engine::TransferProgress{id, "a.bin", bytes, 100, bytes * 10, 100};
}

TEST_F(TransferChannels, EveryRecordSentIsEmittedInOrderBeforeTheForwarderEnds) {
  {
    auto sender = std::move(progress_channel(app->handle()).sender);
    auto copy = sender;  // a copy is a sender of its own
    for (std::uint64_t b : {10, 20, 30}) sender.send(progress_record(4, b));
    { auto gone = std::move(sender); }
    copy.send(progress_record(4, 100));
  }
  auto file_sender = std::move(tree_file_channel(app->handle()).sender);
  file_sender.send(engine::TransferredFile{7, "x.txt", 3, "/tmp/x.txt"});
  auto dragged_sender = std::move(dragged_file_channel(app->handle()).sender);
  dragged_sender.send(engine::TransferredFile{8, "y.txt", 4, "/tmp/y.txt"});
  { auto gone = std::move(file_sender); }
  { auto gone = std::move(dragged_sender); }
  settle();

  const auto progress = events("transfer:progress");
  ASSERT_EQ(progress.size(), 4u);
  std::vector<std::uint64_t> bytes;
  for (const auto& e : progress) bytes.push_back(e.payload["bytes_transferred"].get<std::uint64_t>());
  EXPECT_EQ(bytes, (std::vector<std::uint64_t>{10, 20, 30, 100}));
  EXPECT_EQ(progress[0].payload.dump(),
            R"({"transfer_id":4,"filename":"a.bin","bytes_transferred":10,"total_bytes":100,"speed_bps":100,"elapsed_ms":100})");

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

    auto channel = progress_channel(one->handle());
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

TEST(TransferForwarder, AFailedEmissionDoesNotStopTheNext) {
  auto [sender, receiver] = engine::make_channel<engine::TransferProgress>();
  for (std::uint64_t b : {1, 2, 3}) sender.send(progress_record(1, b));
  { auto gone = std::move(sender); }
  std::vector<std::uint64_t> tried;
  forward_records<engine::TransferProgress>(receiver, [&](const shell::Json& payload) -> shell::ShellStatus {
    tried.push_back(payload["bytes_transferred"].get<std::uint64_t>());
    if (tried.size() == 1) return tl::unexpected(std::string("the page is gone"));
    return {};
  });
  EXPECT_EQ(tried, (std::vector<std::uint64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace porvale::app::transfers

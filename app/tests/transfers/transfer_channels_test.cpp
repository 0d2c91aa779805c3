#include "lib/transfer_channels.hpp"

#include <gtest/gtest.h>

#include "porvale/engine/records_json.hpp"
#include "transfer_fixture.hpp"

namespace porvale::app {
namespace {

using testing::TransferTest;

using TransferChannels = TransferTest;

engine::TransferProgress progress_record(std::uint64_t id, std::uint64_t bytes) {
  return engine::TransferProgress{id, "a.bin", bytes, 100, bytes * 10, 100};
}

TEST_F(TransferChannels, EveryRecordSentIsEmittedInOrderBeforeTheForwarderEnds) {
  {
    auto sender = progress_channel(app->handle());
    auto copy = sender;  // a copy is a sender of its own
    for (std::uint64_t b : {10, 20, 30}) sender.send(progress_record(4, b));
    { auto gone = std::move(sender); }
    copy.send(progress_record(4, 100));
  }
  auto file_sender = tree_file_channel(app->handle());
  file_sender.send(engine::TransferredFile{7, "x.txt", 3, "/tmp/x.txt"});
  auto dragged_sender = dragged_file_channel(app->handle());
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

TEST(TransferForwarder, AFailedEmissionDoesNotStopTheNext) {
  auto [sender, receiver] = engine::make_channel<engine::TransferProgress>();
  for (std::uint64_t b : {1, 2, 3}) sender.send(progress_record(1, b));
  { auto gone = std::move(sender); }
  std::vector<std::uint64_t> tried;
  forward_records<engine::TransferProgress>(receiver, [&](const Json& payload) -> ShellStatus {
    tried.push_back(payload["bytes_transferred"].get<std::uint64_t>());
    if (tried.size() == 1) return tl::unexpected(std::string("the page is gone"));
    return {};
  });
  EXPECT_EQ(tried, (std::vector<std::uint64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace porvale::app

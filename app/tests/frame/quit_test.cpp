// The end of the program: closing the window stops what runs, within a few seconds, and
// leaves neither a partial local file nor a lost device original.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "transfers/running/active_transfers.hpp"
#include "porvale/engine/cancel.hpp"
#include "porvale/sim/content.hpp"
#include "running_app.hpp"
#include "porvale/testing/keeping_logger.hpp"

namespace porvale::app::frame {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kHugeObject = 2ull << 30;

// A running program with a big Object on the device, read so slowly that a download of it
// takes half a minute at least (256 windows of a tenth of a second), and a folder to copy to. The bounds below sit far under that, so they
// tell a stop that cancels from one that waits, on a loaded machine too.
struct QuitFixture {
  explicit QuitFixture(std::function<void(Platform&)> adjust = {}) : running(options(std::move(adjust))) {
    auto storage = running.port().add_storage({});
    storage_id = *storage;
    handle = *running.port().add_file(storage_id, std::nullopt, "big.bin", sim::seeded_content(3, kHugeObject));
    EXPECT_TRUE(running.port().add_fault({{"fault", "latency"}, {"op", "read_partial"}, {"ms", 100}}));
    EXPECT_TRUE(running.port().add_fault({{"fault", "latency"}, {"op", "read_whole"}, {"ms", 100}}));
    out = running.temp() / "out";
    fs::create_directory(out);
  }
  static testing::RunningAppOptions options(std::function<void(Platform&)> adjust) {
    testing::RunningAppOptions o;
    o.adjust = std::move(adjust);
    return o;
  }

  // Starts the download and waits until bytes move.
  std::future<std::optional<shell::CommandResult>> start_download(bool delete_source) {
    auto connected = running.call("connect_device");
    EXPECT_TRUE(connected && *connected) << (connected && !*connected ? connected->error() : "no reply");
    shell::Json args = {{"storage_id", storage_id}, {"object_handle", handle},  {"local_path", (out / "big.bin").string()},
                 {"transfer_id", 1},         {"delete_source", delete_source}, {"verify_checksum", false}};
    auto reply = std::async(std::launch::async, [this, args] {
      return running.shell().call(running.app(), "download", {{"args", args}}, std::chrono::seconds(30));
    });
    EXPECT_TRUE(running.shell().wait_for_event("transfer:progress", 1, std::chrono::seconds(10)));
    return reply;
  }

  testing::RunningApp running;
  std::uint32_t storage_id = 0;
  std::uint32_t handle = 0;
  fs::path out;
};

struct QuitCase {
  const char* name;
  bool delete_source;
  friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }
};

class QuitDuringDownload : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitDuringDownload, EndsWithinSecondsLeavingNoPartialFileAndTheOriginal) {
  QuitFixture f;
  ASSERT_TRUE(f.running.started());
  auto reply = f.start_download(GetParam().delete_source);

  f.running.port().clear_requests();
  const auto closed = Clock::now();
  ASSERT_TRUE(f.running.stop());
  EXPECT_LT(Clock::now() - closed, std::chrono::seconds(15));
  EXPECT_EQ(f.running.port().count_requests("close"), 1u) << "the session is closed, so the USB interface is free";

  // The answer was given before the exit ended; the caller's thread may wake to it a little later.
  EXPECT_EQ(f.running.shell().answered("download"), 1u) << "the download outlived the exit";
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto answer = reply.get();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), "Transfer cancelled");
  EXPECT_TRUE(fs::is_empty(f.out)) << "nothing is left in the destination folder";
  auto original = f.running.port().object(f.handle);
  ASSERT_TRUE(original) << "the device original is still there";
  EXPECT_EQ(original->size, kHugeObject);
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitDuringDownload,
                         ::testing::Values(QuitCase{"copy", false}, QuitCase{"move", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Quit, WorkThatDoesNotEndIsLeftToTheProcessAfterTheLimit) {
  std::atomic<bool> abandoned{false};
  QuitFixture f([&](Platform& p) { p.abandon = [&] { abandoned = true; }; });
  ASSERT_TRUE(f.running.started());
  auto reply = f.start_download(false);
  // The next read never returns: the cancelled download cannot reach its next check.
  ASSERT_TRUE(f.running.port().add_fault({{"fault", "hang"}, {"op", "read_partial"}}));
  ASSERT_TRUE(f.running.port().add_fault({{"fault", "hang"}, {"op", "read_whole"}}));
  ASSERT_TRUE(f.running.port().wait_for_stalled(1, std::chrono::seconds(10)));

  const auto closed = Clock::now();
  ASSERT_TRUE(f.running.stop());
  // The tasks' limit, then the session's close limit (the close waits behind the read).
  EXPECT_LT(Clock::now() - closed, std::chrono::seconds(15));
  EXPECT_TRUE(abandoned.load());
  // What the cut download was writing is gone before the process would end under it.
  EXPECT_TRUE(fs::is_empty(f.out)) << "a scratch file was left in the destination folder";
  f.running.port().release_stalls();
  (void)reply.wait_for(std::chrono::seconds(10));
}

TEST(Quit, TransferRegisteredAfterTheExitBeganIsCancelledAtOnce) {
  porvale::testing::KeepingLogger logger;
  transfers::ActiveTransfers active;
  engine::Cancel running;
  active.add(running);
  active.stop_for_exit(logger);
  EXPECT_TRUE(running.is_cancelled());
  EXPECT_EQ(logger.count("the window closed; stopping 1 running Transfer(s)"), 1u);
  engine::Cancel late;
  active.add(late);
  EXPECT_TRUE(late.is_cancelled()) << "a transfer that starts during the exit must not run on";
}

}  // namespace
}  // namespace porvale::app::frame

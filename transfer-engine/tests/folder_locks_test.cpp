#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "porvale/engine/folder_locks.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;

// A second turn asked with its Cancel already set answers at once: "Transfer cancelled"
// when the first turn blocks it, the turn itself when it does not.
TEST(FolderLocks, WhichFoldersShareATurn) {
  struct Row {
    const char* label;
    std::uint64_t storage;
    std::optional<std::uint64_t> folder;
    bool waits;
  };
  const Row rows[] = {
      {"the same folder", 1, 7, true},
      {"another folder", 1, 8, false},
      {"the same folder of another storage", 2, 7, false},
      {"the root", 1, std::nullopt, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FolderLocks locks;
    auto first = locks.take(1, 7, Cancel{});
    ASSERT_TRUE(first);
    Cancel stopped;
    stopped.cancel();
    auto second = locks.take(row.storage, row.folder, stopped);
    EXPECT_EQ(!second, row.waits);
    if (row.waits) {
      EXPECT_TRUE(second.error().is<EngineError::Cancelled>());
    }
  }
}

TEST(FolderLocks, TheRootHasOneTurnWhateverItIsCalled) {
  const std::optional<std::uint64_t> names[] = {std::nullopt, 0, 0xFFFFFFFFu};
  for (const auto& held : names) {
    for (const auto& asked : names) {
      FolderLocks locks;
      auto first = locks.take(1, held, Cancel{});
      ASSERT_TRUE(first);
      Cancel stopped;
      stopped.cancel();
      EXPECT_FALSE(locks.take(1, asked, stopped));
    }
  }
}

TEST(FolderLocks, ASecondTurnStartsOnlyOnceTheFirstHasEnded) {
  FolderLocks locks;
  std::atomic<bool> first_ended{false};
  std::atomic<bool> second_saw_end{false};
  std::optional<FolderLocks::Held> first(*locks.take(1, 7, Cancel{}));
  std::thread second([&] {
    auto turn = locks.take(1, 7, Cancel{});
    second_saw_end = turn && first_ended.load();
  });
  std::this_thread::sleep_for(50ms);  // room for a wrong early start; the outcome never depends on it
  first_ended = true;
  first.reset();
  second.join();
  EXPECT_TRUE(second_saw_end);
}

TEST(FolderLocks, AWaitingUploadStopsWhenCancelled) {
  FolderLocks locks;
  auto first = locks.take(1, 7, Cancel{});
  ASSERT_TRUE(first);
  Cancel cancel;
  std::optional<Result<FolderLocks::Held>> second;
  std::thread waiting([&] { second.emplace(locks.take(1, 7, cancel)); });
  cancel.cancel();
  waiting.join();
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().display(), "Transfer cancelled");
}

TEST(FolderLocks, TurnsAreCountedPerFolder) {
  FolderLocks locks;
  EXPECT_EQ(locks.turns(1, 7), 0u);
  {
    auto turn = locks.take(1, 7, Cancel{});
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->turn(), 0u);
  }
  auto again = locks.take(1, 7, Cancel{});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->turn(), 1u);
  EXPECT_EQ(locks.turns(1, 7), 2u);
  EXPECT_EQ(locks.turns(1, 8), 0u);
  EXPECT_EQ(locks.turns(2, 7), 0u);
}

}  // namespace
}  // namespace porvale::engine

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

// A move's sources and destination in one go: the root under its three names is one turn,
// taken once (a second wait on it would be on itself); a folder someone holds stops the
// whole take, which then gives back the turns it had already taken.
TEST(FolderLocks, TakeAllTakesEachFolderOnceAndGivesBackWhatItTookWhenStopped) {
  FolderLocks locks;
  Cancel stopped;
  stopped.cancel();
  {
    auto all = locks.take_all({{1, 0}, {1, 0xFFFFFFFFu}, {1, 7}, {2, 7}}, stopped);
    ASSERT_TRUE(all) << all.error().display();
    EXPECT_EQ(all->size(), 3u);
    EXPECT_FALSE(locks.take(1, std::nullopt, stopped));
    EXPECT_FALSE(locks.take(2, 7, stopped));
  }
  auto held = locks.take(1, 9, Cancel{});
  ASSERT_TRUE(held);
  auto blocked = locks.take_all({{1, 3}, {1, 9}, {1, 12}}, stopped);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is<EngineError::Cancelled>());
  EXPECT_TRUE(locks.take(1, 3, stopped)) << "a turn taken before the stop was kept";
  EXPECT_TRUE(locks.take(1, 12, stopped));
}

TEST(FolderLocks, TryTakeNeverWaits) {
  FolderLocks locks;
  std::optional<FolderLocks::Held> first(*locks.take(1, std::nullopt, Cancel{}));
  EXPECT_FALSE(locks.try_take(1, 0xFFFFFFFFu));
  EXPECT_TRUE(locks.try_take(1, 7));
  first.reset();
  auto second = locks.try_take(1, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->turn(), 1u);
}

}  // namespace
}  // namespace porvale::engine

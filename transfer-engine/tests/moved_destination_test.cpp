// The user moves or renames the folder a download writes into while the device is slow
// to answer: no answer names a path where the bytes are not, nothing is written through a
// link left at the old path, and a move keeps the Object.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/engine/cross_move.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/download_tree.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::names_in;
using testing::SimTest;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// What the user does to the destination while the device waits.
enum class Move { Renamed, RenamedAndLinked };

constexpr Move kMoves[] = {Move::Renamed, Move::RenamedAndLinked};

const char* label(Move m) { return m == Move::Renamed ? "renamed" : "renamed, a link to another folder at its path"; }

class MovedDestinationTest : public SimTest {
 protected:
  void SetUp() override {
    for (const char* folder : {"dest", "other"}) fs::create_directories(tmp / folder);
  }
  // Called while the device holds a request: the destination goes to "moved".
  void move_destination(Move how) {
    fs::rename(tmp / "dest", tmp / "moved");
    if (how == Move::RenamedAndLinked) fs::create_directory_symlink(tmp / "other", tmp / "dest");
  }
  std::string moved_text() const {
    return fmt::format("{} was moved or renamed while the Download ran, so nothing more is saved there",
                       (tmp / "dest").string());
  }
  // Runs `run` on its own thread, moves the destination once the device holds its request,
  // then lets the device answer.
  template <class Run>
  void with_move(Move how, Run&& run) {
    std::thread t(std::forward<Run>(run));
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    move_destination(how);
    port->release_stalls();
    t.join();
  }
  void fresh_device() {
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    for (const char* folder : {"dest", "other", "moved"}) {
      fs::remove_all(tmp / folder);  // a link itself, not what it points at
    }
    fs::create_directories(tmp / "dest");
    fs::create_directories(tmp / "other");
  }
};

TEST_F(MovedDestinationTest, ASingleFileIsNotPutInAMovedFolder) {
  struct Row {
    const char* label;
    LocalTarget rule;
    bool verify;
    int hang_call;  // the read that waits: the copy's, or the check's
  };
  const Row rows[] = {
      {"fresh name", LocalTarget::FreshName, false, 1},
      {"replace", LocalTarget::Replace, false, 1},
      {"fresh name, moved while checked", LocalTarget::FreshName, true, 2},
  };
  for (const auto& row : rows) {
    for (const Move how : kMoves) {
      SCOPED_TRACE(fmt::format("{}; {}", row.label, label(how)));
      fresh_device();
      const auto h = add_file("a.txt", "device bytes");
      fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", row.hang_call}});
      Device d = open();
      Result<DownloadedFile> r = DownloadedFile{};
      with_move(how, [&] { r = download_to(d, storage, h, tmp / "dest" / "a.txt", row.rule, row.verify, {}, 1); });

      ASSERT_FALSE(r) << "answered " << r->path;
      EXPECT_EQ(r.error().display(), moved_text());
      EXPECT_TRUE(names_in(tmp / "moved").empty()) << "the copy or its staged file was left in the moved folder";
      EXPECT_TRUE(fs::is_empty(tmp / "other")) << "written through the link";
      EXPECT_EQ(d.env().staged_files->size(), 0u);
    }
  }
}

TEST_F(MovedDestinationTest, AMoveToTheComputerKeepsTheObjectWhenTheFolderMoved) {
  for (const bool verify : {false, true}) {
    for (const Move how : kMoves) {
      SCOPED_TRACE(fmt::format("verify {}; {}", verify, label(how)));
      fresh_device();
      const auto h = add_file("a.txt", "device bytes");
      fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", verify ? 2 : 1}});
      Device d = open();
      std::string remains;
      CrossMoveArgs move;
      move.direction = Direction::Download;
      move.storage_id = storage;
      move.handle = h;
      move.local_path = tmp / "dest" / "a.txt";
      move.verify = verify;
      move.transfer_id = 3;
      move.remains = &remains;
      Result<MovedFile> r = MovedFile{};
      with_move(how, [&] { r = cross_move_file(d, std::move(move)); });

      ASSERT_FALSE(r) << "answered " << r->local_path;
      EXPECT_EQ(r.error().display(), moved_text());
      EXPECT_EQ(remains, "The Object stays on the Device and the copy was removed.");
      EXPECT_TRUE(port->object(h).has_value()) << "the Object was deleted";
      EXPECT_EQ(port->count_requests("delete_object"), 0u);
      EXPECT_TRUE(names_in(tmp / "moved").empty());
      EXPECT_TRUE(fs::is_empty(tmp / "other"));
    }
  }
}

TEST_F(MovedDestinationTest, ATreeDownloadSaysWhereTheFilesWent) {
  struct Row {
    const char* label;
    const char* hang_op;
    bool hang_on_last;  // the listing of the last folder (empty), or the read of the second file
    Names in_moved_top;  // what the moved folder's new folder holds at the end
  };
  const Row rows[] = {
      {"moved while a file is read", "read_whole", false, {"first.txt"}},
      {"moved before the answer", "list", true, {"empty", "first.txt"}},
  };
  for (const auto& row : rows) {
    for (const Move how : kMoves) {
      SCOPED_TRACE(fmt::format("{}; {}", row.label, label(how)));
      fresh_device();
      const auto top = add_folder("Top");
      add_file("first.txt", "first", top);
      const auto second = row.hang_on_last ? 0 : add_file("second.txt", "second", top);
      const auto empty = add_folder("empty", top);
      fault({{"fault", "hang"}, {"op", row.hang_op}, {"handle", row.hang_on_last ? empty : second}});
      Device d = open();
      auto [ftx, frx] = make_channel<TransferredFile>();
      TreeOutcome r = TreeTransferResult{};
      with_move(how, [&] { r = download_tree(d, storage, top, "Top", tmp / "dest", true, false, {}, ftx, 1); });

      ASSERT_FALSE(r) << "answered " << r->root_path;
      EXPECT_EQ(r.error().error.display(), moved_text());
      EXPECT_EQ(r.error().remains,
                fmt::format("Files already written are now in {}.", fs::canonical(tmp / "moved").string()));
      EXPECT_EQ(names_in(tmp / "moved" / "Top"), row.in_moved_top);
      EXPECT_TRUE(fs::is_empty(tmp / "other")) << "written through the link";
      EXPECT_EQ(d.env().staged_files->size(), 0u);
    }
  }
}

// The user drags the download's own new folder away while it fills, the folder chosen
// for it staying in place: the words say where the files already written are now, not
// that the chosen folder, which holds none of them, holds them intact.
TEST_F(MovedDestinationTest, ATreeDownloadWhoseNewFolderMovedSaysWhereItWent) {
  struct Row {
    const char* label;
    bool linked;  // a link to another folder left at the new folder's path
    const char* error;  // {} = the new folder's first path
  };
  const Row rows[] = {
      {"moved", false, "{} was moved or replaced while the Download ran, so nothing more is written there"},
      {"moved, a link to another folder at its path", true,
       "{} was replaced by a link while the Download ran, and nothing is written through a link"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fresh_device();
    fs::remove_all(tmp / "away");
    fs::create_directories(tmp / "away");
    const auto top = add_folder("Top");
    add_file("first.txt", "first", top);
    const auto second = add_file("second.txt", "second", top);
    fault({{"fault", "hang"}, {"op", "read_whole"}, {"handle", second}});
    Device d = open();
    TreeOutcome r = TreeTransferResult{};
    std::thread t([&] { r = download_tree(d, storage, top, "Top", tmp / "dest", true, false, {}, {}, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    fs::rename(tmp / "dest" / "Top", tmp / "away" / "Top");
    if (row.linked) fs::create_directory_symlink(tmp / "other", tmp / "dest" / "Top");
    port->release_stalls();
    t.join();

    ASSERT_FALSE(r) << "answered " << r->root_path;
    EXPECT_EQ(r.error().error.display(), fmt::format(fmt::runtime(row.error), (tmp / "dest" / "Top").string()));
    EXPECT_EQ(r.error().remains,
              fmt::format("Files already written are now in {}.", fs::canonical(tmp / "away" / "Top").string()));
    EXPECT_EQ(names_in(tmp / "away" / "Top"), Names{"first.txt"});
    EXPECT_TRUE(fs::is_empty(tmp / "other")) << "written through the link";
  }
}

// Nothing moved: the answer names the new folder and nothing is added to it.
TEST_F(MovedDestinationTest, AFolderLeftInPlaceAnswersItsPath) {
  const auto top = add_folder("Top");
  add_file("first.txt", "first", top);
  Device d = open();
  auto r = download_tree(d, storage, top, "Top", tmp / "dest", true, false, {}, {}, 1);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->root_path, (tmp / "dest" / "Top").string());
}

}  // namespace
}  // namespace porvale::engine

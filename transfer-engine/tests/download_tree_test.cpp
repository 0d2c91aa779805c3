/*
 * Runs download_tree on a simulated device and checks three things: what lands in a temporary
 * folder, what the two channels carried, and what a failed walk reports. A typical test builds the
 * device's tree, sets its faults, opens the Device and walks. The fixture's run() then drains both
 * channels into progress and files for the assertions, while tests that need another destination
 * or no senders call download_tree directly. Tests that act in the middle of a walk put it on a
 * second thread, wait until a hang fault has stalled it, act, release the stall and join before
 * they read the result.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/testing/unprivileged.hpp"
#include "porvale/engine/download_tree.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/sim/content.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::names_in;
using testing::read_file;
using testing::SimTest;
using testing::write_file;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// gtest builds a new fixture object for each test, so both record lists start empty and no test
// sees what another one carried.
class DownloadTreeTest : public SimTest {
 protected:
  // Runs the walk with both channels and keeps what they carried.
  TreeOutcome run(const Device& d, std::uint32_t folder, const std::string& name, bool include_hidden = true,
                  bool verify = false, std::uint64_t first_id = 10) {
    // Both channels are read only after the walk has returned, and on the same thread, so the walk
    // must be able to send without a reader taking records meanwhile.
    auto [ptx, prx] = make_channel<TransferProgress>();
    auto [ftx, frx] = make_channel<TransferredFile>();
    auto r = download_tree(d, storage, folder, name, tmp.path(), include_hidden, verify, ptx, ftx, first_id);
    // Cleared on each call, so a test that walks twice sees the last walk alone. After a failed
    // walk the lists hold what was sent before it stopped.
    progress.clear();
    files.clear();
    while (auto p = prx.try_recv()) progress.push_back(*p);
    while (auto f = frx.try_recv()) files.push_back(*f);
    return r;
  }
  std::vector<std::uint64_t> file_ids() const {
    std::vector<std::uint64_t> ids;
    for (const auto& f : files) ids.push_back(f.transfer_id);
    return ids;
  }
  Names file_names() const {
    Names out;
    for (const auto& f : files) out.push_back(f.name);
    return out;
  }
  // Filled by run(); a direct call of download_tree leaves both lists as they were.
  std::vector<TransferProgress> progress;
  std::vector<TransferredFile> files;
};

TEST_F(DownloadTreeTest, CopiesDepthFirstWithOneIdPerFileInCopyOrder) {
  const auto trip = add_folder("Trip");
  const auto s1 = add_folder("s1", trip);
  add_file("a.txt", "alpha", trip);
  const auto s2 = add_folder("s2", trip);
  add_file("b.txt", "bravo", trip);
  add_file("c.txt", "charlie", s1);
  add_file("d.txt", "delta", s2);
  // This second level tells depth first from breadth first: the walk ends s2 with deep below it
  // (d, then e) before it goes back to s1 for c. Level by level, c would come before e.
  const auto deep = add_folder("deep", s2);
  add_file("e.txt", "echo", deep);
  Device d = open();

  auto r = run(d, trip, "Trip");
  ASSERT_TRUE(r) << r.error().error.display();
  const fs::path root = tmp / "Trip";
  // Five files from the default first id 10 use 10 to 14, so the next free id is 15; the 0 counts
  // skipped objects.
  EXPECT_EQ(*r, (TreeTransferResult{5, 0, 15, root.string()}));
  // A folder's files first, then its subfolders, the one listed last first.
  EXPECT_EQ(file_names(), (Names{"a.txt", "b.txt", "d.txt", "e.txt", "c.txt"}));
  EXPECT_EQ(file_ids(), (std::vector<std::uint64_t>{10, 11, 12, 13, 14}));
  EXPECT_EQ(files[0], (TransferredFile{10, "a.txt", 5, (root / "a.txt").string()}));
  EXPECT_EQ(files[3].local_path, (root / "s2" / "deep" / "e.txt").string());
  EXPECT_EQ(names_in(root), (Names{"a.txt", "b.txt", "s1", "s2"}));
  EXPECT_EQ(read_file(root / "s1" / "c.txt"), "charlie");
  EXPECT_EQ(read_file(root / "s2" / "deep" / "e.txt"), "echo");
  // Each file's progress carries its own id.
  std::vector<std::uint64_t> progress_ids;
  // The id list compared below has one entry per file, so each of these small files must send
  // exactly one progress record.
  for (const auto& p : progress) progress_ids.push_back(p.transfer_id);
  EXPECT_EQ(progress_ids, (std::vector<std::uint64_t>{10, 11, 12, 13, 14}));
}

TEST_F(DownloadTreeTest, TakenLocalNamesGetTheNextFreeName) {
  struct Row {
    const char* label;
    std::vector<std::pair<std::string, bool>> entries;  // name, is folder (each folder holds "in.txt")
    // In byte order, not in the order of making: a space sorts before a full stop, so "a_b 2.txt"
    // stands before "a_b.txt" although it was made second.
    Names expected;
  };
  // A long name loses bytes from its stem and keeps its ending. The 304-byte and 305-byte names
  // both become 251 letters plus ".jpg", 255 bytes in all. The second must then be unique within
  // the same limit, so its stem shrinks to 249 to make room for " 2.jpg". The NUL row gives its
  // length, 7, because the literal would otherwise end at the NUL.
  const Row rows[] = {
      {"file a listed before folder a", {{"a", false}, {"a", true}}, {"a", "a 2"}},
      {"folder a listed before file a", {{"a", true}, {"a", false}}, {"a", "a 2"}},
      {"folders that sanitise alike", {{"x:y", true}, {"x_y", true}}, {"x_y", "x_y 2"}},
      {"files that sanitise alike", {{"a:b.txt", false}, {"a_b.txt", false}}, {"a_b 2.txt", "a_b.txt"}},
      // Names no local folder takes are made valid, then unique; none stops the walk.
      {"names over 255 bytes",
       {{std::string(300, 'a') + ".jpg", false}, {std::string(300, 'a') + "b.jpg", false}},
       {std::string(249, 'a') + " 2.jpg", std::string(251, 'a') + ".jpg"}},
      {"a name holding NUL", {{std::string("a\0b.txt", 7), false}, {"a_b.txt", false}}, {"a_b 2.txt", "a_b.txt"}},
      {"a folder name over 255 bytes", {{std::string(300, 'b'), true}, {"c", false}}, {std::string(255, 'b'), "c"}},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A top folder for each row, case0 to case6, keeps the rows' local names apart; the checks
    // after the loop find their row by this number.
    const std::string top = "case" + std::to_string(n++);
    const auto folder = add_folder(top);
    for (const auto& [name, is_folder] : row.entries) {
      if (is_folder) {
        // The file holds its folder's name on the device, so its content tells later which of two
        // clashing folders a local one came from.
        add_file("in.txt", name, add_folder(name, folder));
      } else {
        add_file(name, "file " + name, folder);
      }
    }
    Device d = open();
    auto r = run(d, folder, top);
    ASSERT_TRUE(r) << r.error().error.display();
    EXPECT_EQ(names_in(tmp / top), row.expected);
    // Each entry brings exactly one file, itself or the in.txt inside it, so two entries make two
    // files whatever they were renamed to.
    EXPECT_EQ(r->files, 2u);
  }
  // The file a kept its name; the folder a went to "a 2".
  EXPECT_EQ(read_file(tmp / "case0" / "a"), "file a");
  EXPECT_EQ(read_file(tmp / "case0" / "a 2" / "in.txt"), "a");
  // Here the folder was listed first, yet the file still gets the plain name, because a folder's
  // files are copied before its subfolders take their names.
  EXPECT_EQ(read_file(tmp / "case1" / "a"), "file a");
  // Two folders that sanitise alike stay apart; the one taken from the stack first keeps the name.
  EXPECT_EQ(read_file(tmp / "case2" / "x_y" / "in.txt"), "x_y");
  EXPECT_EQ(read_file(tmp / "case2" / "x_y 2" / "in.txt"), "x:y");
  // Files are taken in listing order, unlike folders, so the first one listed keeps the plain name
  // and a_b.txt has to move to "a_b 2.txt".
  EXPECT_EQ(read_file(tmp / "case3" / "a_b.txt"), "file a:b.txt");
}

TEST_F(DownloadTreeTest, RootTakenOnTheComputerGetsTheNextNameAndNothingIsTouched) {
  const auto dcim = add_folder("DCIM");
  add_file("IMG_1.jpg", "new", dcim);
  // The local folder already holds a file of the same name, so copying into it would put the
  // user's file at stake; the whole tree goes to a new root instead.
  write_file(tmp / "DCIM" / "IMG_1.jpg", "mine");
  Device d = open();
  auto r = run(d, dcim, "DCIM");
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->root_path, (tmp / "DCIM 2").string());
  EXPECT_EQ(read_file(tmp / "DCIM 2" / "IMG_1.jpg"), "new");
  EXPECT_EQ(read_file(tmp / "DCIM" / "IMG_1.jpg"), "mine");
}

TEST_F(DownloadTreeTest, HiddenEntriesAndEmptyNames) {
  const auto top = add_folder(".private");
  add_file(".nomedia", "", top);
  const auto thumbs = add_folder(".thumbnails", top);
  add_file("t.jpg", "thumb", thumbs);
  // An empty name cannot be made locally, so this file arrives as "_". It does not count as hidden
  // and is copied in both passes.
  add_file("", "nameless", top);
  add_file("photo.jpg", "photo", top);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden included" : "hidden passed over");
    // Without this the second pass would find the root name taken and write to ".private 2".
    fs::remove_all(tmp / ".private");
    Device d = open();
    auto r = run(d, top, ".private", hidden, false, 1);
    ASSERT_TRUE(r) << r.error().error.display();
    // The folder given is copied even though its own name begins with a full stop.
    const fs::path root = tmp / ".private";
    EXPECT_EQ(r->root_path, root.string());
    // Hidden entries passed over on request are not skipped objects; that count stays 0 in both
    // passes.
    EXPECT_EQ(r->skipped, 0u);
    if (hidden) {
      EXPECT_EQ(names_in(root), (Names{".nomedia", ".thumbnails", "_", "photo.jpg"}));
      EXPECT_EQ(read_file(root / ".thumbnails" / "t.jpg"), "thumb");
      // The four are .nomedia, the nameless file, photo.jpg and t.jpg in the subfolder. Ids start
      // at 1 here, so the next is 5.
      EXPECT_EQ(r->files, 4u);
      EXPECT_EQ(r->next_transfer_id, 5u);
    } else {
      EXPECT_EQ(names_in(root), (Names{"_", "photo.jpg"}));
      // Entries passed over use up no ids: the two copied files are 1 and 2, without a gap.
      EXPECT_EQ(file_ids(), (std::vector<std::uint64_t>{1, 2}));
      EXPECT_EQ(r->next_transfer_id, 3u);
    }
    EXPECT_EQ(read_file(root / "_"), "nameless");
  }
}

TEST_F(DownloadTreeTest, EmptyFolderAndUndescribedObjects) {
  const auto empty = add_folder("Empty");
  const auto top = add_folder("Top");
  const auto sub = add_folder("sub", top);
  add_file("ok.txt", "ok", sub);
  add_file("bad1", "x", sub);
  add_file("bad2", "y", sub);
  // The device lists these two objects but does not describe them. Such an object is counted and
  // passed over, and does not end the walk.
  fault({{"fault", "undescribed"}, {"object", "/Internal storage/Top/sub/bad1"}});
  fault({{"fault", "undescribed"}, {"object", "/Internal storage/Top/sub/bad2"}});
  Device d = open();

  auto r = run(d, empty, "Empty", true, false, 7);
  ASSERT_TRUE(r) << r.error().error.display();
  // A folder without files is still made, and the id given, 7, comes back unused.
  EXPECT_EQ(*r, (TreeTransferResult{0, 0, 7, (tmp / "Empty").string()}));
  EXPECT_TRUE(fs::is_directory(tmp / "Empty"));
  EXPECT_TRUE(names_in(tmp / "Empty").empty());

  r = run(d, top, "Top", true, false, 7);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->files, 1u);
  EXPECT_EQ(r->skipped, 2u);
  // Skipped objects take no id: ok.txt used 7, so the next is 8 and not 10.
  EXPECT_EQ(r->next_transfer_id, 8u);
  EXPECT_EQ(names_in(tmp / "Top" / "sub"), Names{"ok.txt"});
}

TEST_F(DownloadTreeTest, CancelDuringTheThirdFileKeepsTheFirstTwo) {
  const auto top = add_folder("Top");
  add_file("1.txt", "one", top);
  add_file("2.txt", "two", top);
  add_seeded("3.bin", 3u << 20, 9, top);
  add_file("4.txt", "four", top);
  // The reads come in listing order, one per file without verify, so the third call is the one for
  // 3.bin.
  fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", 3}});
  Device d = open();
  // Starts as a success, so the failure asserted below can only come from the walk. The walk's
  // thread writes it, and it is read after the join.
  TreeOutcome r = TreeTransferResult{};
  std::thread t([&] { r = run(d, top, "Top"); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  // The cancel must be set before the stall is released; the other way round the read could
  // complete and the walk go on to 4.txt.
  d.cancel().cancel();
  port->release_stalls();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.display(), "Transfer cancelled");
  // Neither a finished nor a partly written 3.bin may remain, under its own name or a scratch
  // name.
  EXPECT_EQ(names_in(tmp / "Top"), (Names{"1.txt", "2.txt"}));
  EXPECT_EQ(file_ids(), (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(port->count_requests("read_whole"), 3u);
}

TEST_F(DownloadTreeTest, CancelSeenBetweenEntries) {
  const auto top = add_folder("Top");
  add_file("1.txt", "one", top);
  Device d = open();
  // The flag is set before the walk begins, so no device read is there to be interrupted: the walk
  // has to look at the flag itself before it asks for the first file.
  d.cancel().cancel();
  auto r = run(d, top, "Top");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().error.is<EngineError::Cancelled>());
  EXPECT_TRUE(names_in(tmp / "Top").empty());
  EXPECT_EQ(port->count_requests("read_whole"), 0u);
}

TEST_F(DownloadTreeTest, ChecksumMismatchRemovesThatFileAndKeepsEarlierOnes) {
  const auto top = add_folder("Top");
  add_file("good.txt", "good bytes", top);
  add_file("bad.txt", "bad bytes", top);
  add_file("later.txt", "later", top);
  // The download reads the Object as it is; the check's read comes back different.
  fault({{"fault", "corrupt"}, {"op", "read_whole"}, {"object", "/Internal storage/Top/bad.txt"}, {"call", 2},
         {"from", 0}, {"length", 1}});
  Device d = open();
  auto r = run(d, top, "Top", true, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().error.is<EngineError::ChecksumMismatch>()) << r.error().error.display();
  // good.txt passed its own check before bad.txt was read, so it stays. later.txt is absent
  // because the mismatch ends the whole walk, not just the one copy.
  EXPECT_EQ(names_in(tmp / "Top"), Names{"good.txt"});
  // A file is announced after its check, so the one that failed it never reaches the channel.
  EXPECT_EQ(file_names(), Names{"good.txt"});
}

TEST_F(DownloadTreeTest, FolderReportedInsideItselfStopsTheWalk) {
  struct Row {
    const char* label;
    const char* parent;  // the folder Top is said to lie in
  };
  const Row rows[] = {
      {"its own parent", "/Internal storage/Top"},
      {"inside its own subfolder", "/Internal storage/Top/Sub"},
      {"inside a deeper subfolder", "/Internal storage/Top/Sub/Deeper"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A new port for each row, so neither the folders nor the parent fault of the row before
    // remain.
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    fs::remove_all(tmp / "Top");
    const auto top = add_folder("Top");
    add_file("a.txt", "a", top);
    const auto sub = add_folder("Sub", top);
    add_folder("Deeper", sub);
    fault({{"fault", "parent"}, {"object", "/Internal storage/Top"}, {"parent", row.parent}});
    Device d = open();
    // Unchecked, such a device would keep the walk going for ever: Top, Sub, Top, Sub and so on,
    // with a deeper local folder each time.
    auto r = run(d, top, "Top");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.display(), kFolderInsideItself);
    // Nothing below the first repeat was made.
    EXPECT_FALSE(fs::exists(tmp / "Top" / "Top"));
    EXPECT_FALSE(fs::exists(tmp / "Top" / "Sub" / "Top"));
    EXPECT_FALSE(fs::exists(tmp / "Top" / "Sub" / "Deeper" / "Top"));
  }
}

// The page counts what a failed walk wrote and names the file whose copy ended it from this.
TEST_F(DownloadTreeTest, AFailedWalkTellsHowFarItGotAndWhichFileEndedIt) {
  const auto top = add_folder("Top");
  add_file("1.txt", "one", top);
  add_file("2.txt", "two", top);
  add_file("3.txt", "three", top);
  const auto sub = add_folder("sub", top);
  add_file("4.txt", "four", sub);
  fault({{"fault", "error"}, {"op", "read_whole"}, {"object", "/Internal storage/Top/3.txt"}, {"kind", "DeviceError"},
         {"detail", "unreadable"}});
  Device d = open();
  // No senders here, so what is known about the failure has to come from the error itself.
  auto r = download_tree(d, storage, top, "Top", tmp.path(), true, false, {}, {}, 10);
  ASSERT_FALSE(r);
  TreeStop stop = r.error().stop;
  EXPECT_EQ(stop.files, 2u);
  ASSERT_TRUE(stop.file);
  // Ids 10 and 11 went to the two finished files, so the third has 12. The 5 is the size of
  // "three" on the device, reported although no byte of it was kept.
  EXPECT_EQ(*stop.file, (TransferredFile{12, "3.txt", 5, path_text(tmp / "Top" / "3.txt")}));
  EXPECT_FALSE(stop.folder);
  EXPECT_EQ(names_in(tmp / "Top"), (Names{"1.txt", "2.txt"}));

  // A listing that fails names no file, nor does a walk that succeeds.
  fault({{"fault", "list_abort"}, {"folder", "/Internal storage/Top/sub"}, {"after", 0}, {"kind", "Io"}});
  const auto other = add_folder("Other");
  const auto inner = add_folder("inner", other);
  add_file("x.txt", "x", other);
  add_file("y.txt", "y", inner);
  // The name passed in is the local one, so the same device folder can go to a new root. The read
  // fault on 3.txt was spent on the first walk: this one copies all three files and stops at the
  // listing of sub.
  r = download_tree(d, storage, top, "Again", tmp.path(), true, false, {}, {}, 1);
  ASSERT_FALSE(r);
  stop = r.error().stop;
  EXPECT_EQ(stop.files, 3u);
  EXPECT_FALSE(stop.file);
  r = download_tree(d, storage, other, "Other", tmp.path(), true, false, {}, {}, 1);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->files, 2u);
}

// The page names the local folder the system would not make, and where, from this.
TEST_F(DownloadTreeTest, AFolderTheSystemWouldNotMakeIsTold) {
  const auto top = add_folder("Top");
  add_file("1.txt", "one", top);
  fs::create_directories(tmp / "into");
  // Other users may pass through this folder but not write in it, so the refusal comes from the
  // folder "into" and not from the way to it.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((tmp / "into").c_str(), 0755), 0);
  Device d = open();
  // Starts as a failure with words of its own, which cannot be taken for the expected "Permission
  // denied" if the walk never ran.
  TreeOutcome r = tl::unexpected(TreeStopped{EngineError::other("not run"), {}, {}});
  {
    // Permission bits do not hold root back, so the walk runs under this guard. The block ends
    // before the assertions, which then run with the usual rights.
    const porvale::testing::Unprivileged as_nobody;
    r = download_tree(d, storage, top, "Top", tmp / "into", true, false, {}, {}, 4);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.display(), "IO error: Permission denied");
  const TreeStop& stop = r.error().stop;
  ASSERT_TRUE(stop.folder);
  // The reason is the system's text without the "IO error: " that display() puts before it.
  EXPECT_EQ(*stop.folder, (FailedFolder{"Top", path_text(tmp / "into" / "Top"), "Permission denied"}));
  EXPECT_FALSE(stop.file);
  EXPECT_EQ(stop.files, 0u);
}

// A chosen folder the walk cannot use is named as the chosen one, and a file standing at it
// (or on the way to it) as no folder at all, so the page need not read the error's words.
TEST_F(DownloadTreeTest, AChosenFolderTheWalkCannotUseIsTold) {
  const auto top = add_folder("Top");
  add_file("1.txt", "one", top);
  write_file(tmp / "a file", "x");
  fs::create_directories(tmp / "shut");
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  // Nobody may write in it, its owner included.
  ASSERT_EQ(::chmod((tmp / "shut").c_str(), 0555), 0);
  const struct {
    const char* label;
    // May end in a slash, as in the second row: the folder's name is then still "in", while the
    // path is reported with its slash.
    fs::path chosen;
    FailedFolder folder;
  } rows[] = {
      {"a file at the chosen path", tmp / "a file",
       {"a file", path_text(tmp / "a file"), "Not a directory", FailedFolderKind::ChosenNotAFolder}},
      {"a file on the way to it", tmp / "a file" / "in" / "",
       {"in", path_text(tmp / "a file" / "in" / ""), "Not a directory", FailedFolderKind::ChosenNotAFolder}},
      {"a missing folder that may not be made", tmp / "shut" / "in",
       {"in", path_text(tmp / "shut" / "in"), "Permission denied", FailedFolderKind::ChosenUnusable}},
  };
  Device d = open();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TreeOutcome r = tl::unexpected(TreeStopped{EngineError::other("not run"), {}, {}});
    {
      const porvale::testing::Unprivileged as_nobody;
      r = download_tree(d, storage, top, "Top", row.chosen, true, false, {}, {}, 4);
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().error.is<EngineError::Io>()) << r.error().error.display();
    const TreeStop& stop = r.error().stop;
    ASSERT_TRUE(stop.folder);
    EXPECT_EQ(*stop.folder, row.folder);
    EXPECT_FALSE(stop.file);
    EXPECT_EQ(stop.files, 0u);
  }
  EXPECT_FALSE(fs::exists(tmp / "shut" / "in"));
}

TEST_F(DownloadTreeTest, ErrorsEndTheWalk) {
  const auto top = add_folder("Top");
  add_file("a.txt", "a", top);
  Device d = open();
  // A local folder that cannot be made: a file stands where its parent should be.
  write_file(tmp / "blocker", "x");
  // A direct call, because run() always writes to the temporary folder's root.
  auto r = download_tree(d, storage, top, "Top", tmp / "blocker", true, false, {}, {}, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().error.is<EngineError::Io>()) << r.error().error.display();

  fault({{"fault", "list_abort"}, {"folder", "/Internal storage/Top"}, {"after", 0}, {"kind", "Io"},
         {"detail", "stall"}});
  r = run(d, top, "Top");
  ASSERT_FALSE(r);
  // An I/O error of the device is an MTP error of kind Io, distinct from the EngineError::Io
  // asserted above for a local folder.
  EXPECT_TRUE(r.error().error.is_mtp(MtpErrorKind::Io)) << r.error().error.display();
  EXPECT_TRUE(names_in(tmp / "Top").empty());
}

// Another program (whoever may write in the destination) swaps a folder of the run for a
// link to a folder of its choice while the device is slow to answer: nothing lands there,
// and the walk ends saying why instead of answering success.
TEST_F(DownloadTreeTest, AFolderSwappedForALinkMidRunIsNeverWrittenThrough) {
  struct Row {
    const char* label;
    bool verify;
    const char* hang_op;  // the call on the device that waits while the folder is swapped
    int hang_call;
    bool move_away;  // the folder holds a staged file by then: moved aside, not removed
  };
  const Row rows[] = {
      {"before its listing, verify off", false, "list", 1, false},
      {"before its listing, verify on", true, "list", 1, false},
      {"while its first file is read, verify off", false, "read_whole", 1, true},
      {"while its first file is checked, verify on", true, "read_whole", 2, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    for (const char* folder : {"dest", "outside", "moved"}) {
      // Removes the link left by the row before without following it, so "outside" is emptied by
      // its own turn in the loop.
      fs::remove_all(tmp / folder);
      fs::create_directories(tmp / folder);
    }
    // Left absent, so the rename further down puts sub itself at this path.
    fs::remove(tmp / "moved");
    const auto top = add_folder("Top");
    add_file("first.txt", "first", top);
    const auto sub = add_folder("sub", top);
    const auto a = add_file("a.txt", "alpha", sub);
    add_file("b.txt", "bravo", sub);
    // Ties the fault to one object, so that calls on Top or first.txt do not count: call 1 of
    // read_whole is the download of a.txt and call 2 its check.
    const std::uint32_t hung = std::string(row.hang_op) == "list" ? sub : a;
    fault({{"fault", "hang"}, {"op", row.hang_op}, {"handle", hung}, {"call", row.hang_call}});
    Device d = open();

    auto [ftx, frx] = make_channel<TransferredFile>();
    TreeOutcome r = TreeTransferResult{};
    std::thread walk([&] { r = download_tree(d, storage, top, "Top", tmp / "dest", true, row.verify, {}, ftx, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    const fs::path made = tmp / "dest" / "Top" / "sub";
    if (row.move_away) {
      fs::rename(made, tmp / "moved");
    } else {
      // fs::remove takes a folder only while it is empty, which sub still is before its listing
      // has been answered.
      fs::remove(made);
    }
    fs::create_directory_symlink(tmp / "outside", made);
    // Released once the link stands, so the walk meets the swapped folder at its very next step.
    port->release_stalls();
    walk.join();

    ASSERT_FALSE(r) << "a run that wrote nothing into sub answered success";
    EXPECT_EQ(r.error().error.display(),
              fmt::format("{} was replaced by a link while the Download ran, and nothing is written through a link",
                          made.string()));
    EXPECT_TRUE(fs::is_empty(tmp / "outside")) << "written through the link";
    if (row.move_away) {
      // The path of sub now leads to "outside", so removing the staged file by that path would
      // miss it; it went along with the folder and has to be removed there.
      EXPECT_TRUE(fs::is_empty(tmp / "moved")) << "the staged file was left behind";
    }
    EXPECT_EQ(names_in(tmp / "dest" / "Top"), (Names{"first.txt", "sub"}));
    std::vector<std::string> announced;
    while (auto f = frx.try_recv()) announced.push_back(f->name);
    EXPECT_EQ(announced, Names{"first.txt"});
    // The failed walk leaves no staged file on the Device's record either.
    EXPECT_EQ(d.env().staged_files->size(), 0u);
  }
}

TEST_F(DownloadTreeTest, WithoutSendersTheCountsAreTheSame) {
  const auto top = add_folder("Top");
  add_file("a.txt", "a", top);
  add_file("b.txt", "b", add_folder("s", top));
  Device d = open();
  auto r = download_tree(d, storage, top, "Top", tmp.path(), true, true, {}, {}, 3);
  ASSERT_TRUE(r) << r.error().error.display();
  // Two files with ids 3 and 4 leave 5 as the next, the same count as with senders, and verify's
  // second reads add nothing to it.
  EXPECT_EQ(*r, (TreeTransferResult{2, 0, 5, (tmp / "Top").string()}));
}

}  // namespace
}  // namespace porvale::engine

// A folder upload the world changes under while it runs: a cancel, a local folder swapped
// for a link or renamed, a file that changes while it is read, other uploads into the same
// Device folder, and the free space, read once at the start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "porvale/engine/upload.hpp"

#include "upload_tree_fixture.hpp"

namespace porvale::engine {
namespace {

TEST_F(UploadTreeTest, CancelDuringTheThirdFileKeepsWhatWasDone) {
  write_file(tmp / "T" / "f1", "1");
  write_file(tmp / "T" / "f2", "2");
  write_file(tmp / "T" / "f3", "3");
  write_file(tmp / "T" / "f4", "4");
  fault({{"fault", "hang"}, {"op", "send_object"}, {"call", 3}});
  Device d = open();
  TreeOutcome r = TreeTransferResult{};
  std::thread t([&] { r = run_on(d, tmp / "T", TreeCollision::Refuse, std::nullopt, true, false, 1); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  d.cancel().cancel();
  port->release_stalls();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.display(), "Transfer cancelled");
  EXPECT_EQ(names_at("T").size(), 2u);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(port->count_requests("send_object"), 3u);
}

// Another program swaps a local folder of the dropped tree for a link while the device is
// slow to make a folder: the run never reads through the link. A folder still to be
// opened is refused with a sentence that says so; one already open is read as it is, so
// a link set in place of a folder above it leads nowhere either.
TEST_F(UploadTreeTest, ALocalFolderSwappedForALinkMidRunIsNotFollowed) {
  struct Row {
    const char* label;
    int hang_call;  // the create_folder that waits while sub is swapped: 2 makes sub, 3 makes deep
    std::string error;
    Names uploaded;
  };
  const fs::path swapped = tmp / "Top" / "sub";
  const Row rows[] = {
      {"before it is read", 2,
       fmt::format("Invalid path: {} became a link while the Upload ran, and a link is not followed: what it points "
                   "at may sit outside the folder you dropped",
                   swapped.string()),
       {}},
      {"above a folder still to be read", 3, "", {"mine.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    for (const char* folder : {"Top", "outside", "moved"}) fs::remove_all(tmp / folder);
    write_file(tmp / "Top" / "sub" / "deep" / "mine.txt", "mine");
    write_file(tmp / "outside" / "secret.txt", "secret");
    write_file(tmp / "outside" / "deep" / "secret.txt", "secret");
    fault({{"fault", "hang"}, {"op", "create_folder"}, {"call", row.hang_call}});
    Device d = open();

    TreeOutcome r = TreeTransferResult{};
    std::thread t([&] { r = run_on(d, tmp / "Top", TreeCollision::Refuse, std::nullopt, true, false, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    fs::rename(swapped, tmp / "moved");
    fs::create_directory_symlink(tmp / "outside", swapped);
    port->release_stalls();
    t.join();

    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().error.display();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().error.display(), row.error);
    }
    Names sent;
    for (const auto& f : files) sent.push_back(f.name);
    EXPECT_EQ(sent, row.uploaded);
    EXPECT_EQ(port->count_requests("send_object"), row.uploaded.size()) << "something was read through the link";
    EXPECT_EQ(names_at("Top/sub/deep"), row.uploaded.empty() ? Names{"<missing>"} : row.uploaded);
  }
}

// Uploads of one session into one folder take turns on it: a name one of them creates is
// taken for the others, so two merged folder uploads and a single upload of the same names
// at once leave every name once.
// While the device is slow to take a file or make a folder, the user renames or moves a
// local folder of the dropped tree in the file manager. A folder renamed within its folder
// is read from where it is now, whether the run has been in it already or not; one moved
// out of its folder is skipped and counted, as a file that vanished is, and the run goes on.
TEST_F(UploadTreeTest, ALocalFolderRenamedMidRunIsReadWhereItIsNow) {
  struct Row {
    const char* label;
    const char* hang_op;
    int hang_call;
    const char* from;  // below tmp
    const char* to;
    std::uint64_t files;
    std::uint64_t skipped;
  };
  const Row rows[] = {
      // X/a or X/b is being sent: the other one is still to be read, below the renamed X.
      {"a folder already visited, above one still to read", "send_object", 3, "tree/X", "tree/Y", 25, 0},
      // tree/S is made on the device and still to be read.
      {"a folder still to read, renamed", "create_folder", 3, "tree/S", "tree/S2", 25, 0},
      {"a folder still to read, moved out of its folder", "create_folder", 3, "tree/S", "elsewhere", 13, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    for (const char* folder : {"tree", "elsewhere"}) fs::remove_all(tmp / folder);
    for (const char* sub : {"X/a", "X/b"}) {
      for (int i = 0; i < 6; ++i) write_file(tmp / "tree" / sub / fmt::format("f{}", i), "x");
    }
    for (int i = 0; i < 12; ++i) write_file(tmp / "tree" / "S" / fmt::format("s{}", i), "s");
    write_file(tmp / "tree" / "top.txt", "t");
    fault({{"fault", "hang"}, {"op", row.hang_op}, {"call", row.hang_call}});
    Device d = open();
    TreeOutcome r = TreeTransferResult{};
    std::thread t([&] { r = run_on(d, tmp / "tree", TreeCollision::Refuse, std::nullopt, true, true, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    fs::rename(tmp / row.from, tmp / row.to);
    port->release_stalls();
    t.join();

    ASSERT_TRUE(r) << r.error().error.display();
    EXPECT_EQ(r->files, row.files);
    EXPECT_EQ(r->skipped, row.skipped);
    EXPECT_EQ(files.size(), row.files);
  }
}

// A local file that another program shortens or lengthens while the run reads it is the
// computer's change, not a fault of the phone: the file is skipped and counted like one
// that vanished, nothing of it stays under its name, and the rest of the tree is sent.
TEST_F(UploadTreeTest, ALocalFileThatChangesWhileItIsReadIsSkipped) {
  struct Row {
    const char* label;
    bool verify;
    std::function<void(const fs::path&)> change;
  };
  const Row rows[] = {
      {"shortened", false, [](const fs::path& p) { fs::resize_file(p, 20000); }},
      {"lengthened, verified", true, [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    logger = std::make_shared<testing::KeepingLogger>();
    fs::remove_all(tmp / "T");
    // A folder's files go before its subfolders: big.bin is the first file sent.
    write_file(tmp / "T" / "big.bin", std::string(90000, 'b'));
    write_file(tmp / "T" / "sub" / "small.txt", "small");
    fault({{"fault", "hang"}, {"op", "send_object"}, {"call", 1}});
    Device d = open();
    TreeOutcome r = TreeTransferResult{};
    std::thread t([&] { r = run_on(d, tmp / "T", TreeCollision::Refuse, std::nullopt, true, row.verify, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    row.change(tmp / "T" / "big.bin");
    port->release_stalls();
    t.join();

    ASSERT_TRUE(r) << r.error().error.display();
    EXPECT_EQ(r->files, 1u);
    EXPECT_EQ(r->skipped, 1u);
    EXPECT_EQ(names_at("T"), Names{"sub"});
    EXPECT_EQ(names_at("T/sub"), Names{"small.txt"});
    const auto skipped = logger->named("a local file could not be read and was skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(reason_of(skipped[0]).find(fmt::format(
                  "IO error: {} changed while the Upload was sending or checking it", (tmp / "T" / "big.bin").string())),
              std::string::npos)
        << reason_of(skipped[0]);
  }
}

TEST_F(UploadTreeTest, UploadsIntoOneFolderAtOnceNeverDoubleAName) {
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) {
    write_file(tmp / "A" / "Photos" / fmt::format("f{:02}.txt", i), "from A");
    write_file(tmp / "B" / "Photos" / fmt::format("f{:02}.txt", i), "from B");
  }
  write_file(tmp / "single" / "f05.txt", "single");
  const auto photos = add_folder("Photos");
  fault({{"fault", "hang"}, {"op", "send_object"}});  // the first upload stops in its first file
  Device d = open();
  Device other = d.clone_handle();
  Device third = d.clone_handle();
  TreeOutcome first = TreeTransferResult{};
  TreeOutcome second = TreeTransferResult{};
  Result<UploadedObject> single = UploadedObject{};
  const auto tree = [&](const Device& handle, const char* side, std::uint64_t id) {
    return upload_tree(handle, storage, std::nullopt, tmp / side / "Photos", TreeCollision::Merge, true, false,
                       std::nullopt, std::nullopt, id);
  };
  std::thread a([&] { first = tree(d, "A", 1); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  std::thread b([&] { second = tree(other, "B", 100); });
  std::thread c([&] { single = upload_file(third, storage, photos, tmp / "single" / "f05.txt", false, {}, 200); });
  std::this_thread::sleep_for(50ms);  // room for a wrong early start; the outcome never depends on it
  port->release_stalls();
  a.join();
  b.join();
  c.join();

  ASSERT_TRUE(first) << first.error().error.display();
  ASSERT_TRUE(second) << second.error().error.display();
  Names expected;
  for (int i = 0; i < kFiles; ++i) expected.push_back(fmt::format("f{:02}.txt", i));
  EXPECT_EQ(names_at("Photos"), expected);
  const std::uint64_t singles = single ? 1 : 0;
  if (!single) {
    EXPECT_TRUE(single.error().is<EngineError::AlreadyExists>()) << single.error().display();
  }
  EXPECT_EQ(first->files + second->files + singles, std::uint64_t{kFiles});
  EXPECT_EQ(first->skipped + second->skipped, std::uint64_t{kFiles} + singles);
}

// A folder the upload created is taken as empty only while no other upload has had a turn
// on it: one that did may have put a name there, which is then listed and skipped.
TEST_F(UploadTreeTest, ACreatedFolderAnotherUploadTookATurnOnIsListed) {
  write_file(tmp / "T" / "New" / "x.txt", "local x");
  // Files beside New, so that one is uploaded after New is made and before it is filled.
  int extra = 0;
  Names order;
  for (;;) {
    write_file(tmp / "T" / fmt::format("f{}.txt", extra++), "f");
    order = directory_order(tmp / "T");
    if (order.back() != "New") break;
  }
  const auto after_new = std::find(order.begin(), order.end(), "New") - order.begin() + 1;  // files before it, +1
  fault({{"fault", "hang"}, {"op", "send_object"}, {"call", after_new}});
  Device d = open();
  TreeOutcome r = TreeTransferResult{};
  std::thread a([&] { r = run_on(d, tmp / "T", TreeCollision::Refuse, std::nullopt, true, false, 1); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  const auto made = port->find(storage, "T/New");
  ASSERT_TRUE(made);
  {
    // Another upload's turn on the new folder, which takes the name x.txt there.
    auto turn = d.core().folder_locks().take(storage, made->handle, Cancel{});
    ASSERT_TRUE(turn);
    add_file("x.txt", "theirs", made->handle);
  }
  port->release_stalls();
  a.join();
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(names_at("T/New"), Names{"x.txt"});
  EXPECT_EQ(text_at("T/New/x.txt"), "theirs");
  EXPECT_EQ(r->skipped, 1u);
  EXPECT_EQ(r->files, static_cast<std::uint64_t>(extra));
}

TEST_F(UploadTreeTest, FreeSpaceIsReadOnceAtTheStart) {
  storage = *port->add_storage({.description = "Card", .capacity = 4000, .free = 1000});
  write_file(tmp / "Big" / "huge.bin", std::string(1001, 'h'));
  auto r = run(tmp / "Big");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.display(), "Invalid path: storage has 1000 bytes free, need 1001 for huge.bin");
  EXPECT_EQ(port->count_requests("send_object"), 0u);

  // Each of two files fits the figure read at the start; the device itself refuses the second.
  write_file(tmp / "Two" / "x.bin", std::string(600, 'x'));
  write_file(tmp / "Two" / "y.bin", std::string(600, 'y'));
  r = run(tmp / "Two");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().error.is<EngineError::MtpUpload>()) << r.error().error.display();
  EXPECT_EQ(port->count_requests("send_object"), 2u);
}

}  // namespace
}  // namespace porvale::engine

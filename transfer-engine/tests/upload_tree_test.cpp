#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "device_sim_fixture.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/tree_collision.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/upload_tree.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::SimTest;
using testing::write_file;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The file names of a local folder in the order the file system lists them.
Names directory_order(const fs::path& folder) {
  Names out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

// The reason a log event gives, as written.
std::string reason_of(const LogEvent& event) {
  for (const auto& field : event.fields) {
    if (const auto* text = std::get_if<Display>(&field.value); text && field.name == "reason") return text->text;
  }
  return {};
}

class UploadTreeTest : public SimTest {
 protected:
  TreeOutcome run(const fs::path& local, TreeCollision collision = TreeCollision::Refuse,
                  std::optional<std::uint64_t> parent = std::nullopt, bool include_hidden = true, bool verify = false,
                  std::uint64_t first_id = 40) {
    Device d = open();
    return run_on(d, local, collision, parent, include_hidden, verify, first_id);
  }
  TreeOutcome run_on(const Device& d, const fs::path& local, TreeCollision collision,
                     std::optional<std::uint64_t> parent, bool include_hidden, bool verify, std::uint64_t first_id) {
    auto [ftx, frx] = make_channel<TransferredFile>();
    auto r = upload_tree(d, storage, parent, local, collision, include_hidden, verify, std::nullopt, ftx, first_id);
    files.clear();
    while (auto f = frx.try_recv()) files.push_back(*f);
    return r;
  }
  // The names in a device folder given by its path below the storage ("" = the root).
  Names names_at(const std::string& path) const {
    if (path.empty()) return device_names();
    auto o = port->find(storage, path);
    if (!o) return {"<missing>"};
    return device_names(o->handle);
  }
  std::string text_at(const std::string& path) const {
    auto o = port->find(storage, path);
    return o ? device_text(o->handle) : std::string("<missing>");
  }
  std::size_t writes() const { return port->count_requests("create_folder") + port->count_requests("send_object"); }

  std::vector<TransferredFile> files;
};

TEST_F(UploadTreeTest, WhatIsNotAPlainFolderIsRefusedBeforeAnyWrite) {
  write_file(tmp / "file.txt", "x");
  fs::create_directories(tmp / "real");
  write_file(tmp / "real" / "inside.txt", "x");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  struct Row {
    fs::path path;
    std::string error;
  };
  const Row rows[] = {
      {tmp / "file.txt", fmt::format("Invalid path: {} is a file; upload_file handles those", (tmp / "file.txt").string())},
      {tmp / "pipe", fmt::format("Invalid path: {} is a file; upload_file handles those", (tmp / "pipe").string())},
      {tmp / "link",
       fmt::format("Invalid path: {} is a link, and a link is not copied: what it points at may sit outside the "
                   "folder you dropped",
                   (tmp / "link").string())},
      {fs::path((tmp / "link").string() + "/"),
       fmt::format("Invalid path: {}/ is a link, and a link is not copied: what it points at may sit outside the "
                   "folder you dropped",
                   (tmp / "link").string())},
      {tmp / "missing", "IO error: No such file or directory"},
      {fs::path("/"), "Invalid path: unusable folder name: /"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.string());
    auto r = run(row.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.display(), row.error);
  }
  EXPECT_EQ(writes(), 0u);
  EXPECT_TRUE(device_names().empty());
}

TEST_F(UploadTreeTest, TopFolderByTheCollisionRule) {
  write_file(tmp / "Photos" / "a.txt", "new a");
  struct Row {
    const char* label;
    Names before;  // folders in the destination ("=file" marks a file)
    TreeCollision rule;
    std::string error;  // empty: succeeds
    std::string lands_in;
  };
  const Row rows[] = {
      {"free name, Refuse", {}, TreeCollision::Refuse, "", "Photos"},
      {"taken, Refuse", {"Photos"}, TreeCollision::Refuse, "Photos already exists in this folder as a folder", ""},
      {"taken by a file, Refuse", {"=Photos"}, TreeCollision::Refuse, "Photos already exists in this folder", ""},
      {"taken, Rename", {"Photos", "Photos 2"}, TreeCollision::Rename, "", "Photos 3"},
      {"taken, Merge", {"Photos"}, TreeCollision::Merge, "", "Photos"},
      {"taken by a file, Merge", {"=Photos"}, TreeCollision::Merge,
       "Photos already exists in that folder as a file, so there is nothing to merge into", ""},
      {"taken by a file, Rename", {"=Photos"}, TreeCollision::Rename, "", "Photos 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto dest = add_folder("dest");
    for (const auto& name : row.before) {
      if (name.starts_with("=")) {
        add_file(name.substr(1), "a file", dest);
      } else {
        add_folder(name, dest);
      }
    }
    const Names before = names_at("dest");
    auto r = run(tmp / "Photos", row.rule, dest);
    if (!row.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().error.display(), row.error);
      EXPECT_EQ(names_at("dest"), before);
      EXPECT_EQ(writes(), 0u);
      continue;
    }
    ASSERT_TRUE(r) << r.error().error.display();
    EXPECT_EQ(*r, (TreeTransferResult{1, 0, 41, ""}));
    EXPECT_EQ(text_at("dest/" + row.lands_in + "/a.txt"), "new a");
    EXPECT_EQ(port->count_requests("create_folder"), row.rule == TreeCollision::Merge ? 0u : 1u);
  }
}

TEST_F(UploadTreeTest, TopFolderNameIsSanitisedAndMayBeHidden) {
  write_file(tmp / "a:b" / "x.txt", "x");
  write_file(tmp / ".config" / "y.txt", "y");
  add_folder("a_b");
  auto r = run(tmp / "a:b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, EngineError(EngineError::AlreadyExists{"a_b", true}));
  r = run(tmp / ".config", TreeCollision::Refuse, std::nullopt, false);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(text_at(".config/y.txt"), "y");
}

TEST_F(UploadTreeTest, MergeNeverOverwritesInsideTheTree) {
  write_file(tmp / "Photos" / "a.txt", "local a");
  write_file(tmp / "Photos" / "b.txt", "local b");
  write_file(tmp / "Photos" / "sub" / "c.txt", "local c");
  write_file(tmp / "Photos" / "sub" / "old.txt", "local old");
  // A subfolder whose name is a file on the device: its files count as skipped.
  write_file(tmp / "Photos" / "blocked" / "1.txt", "1");
  write_file(tmp / "Photos" / "blocked" / "deeper" / "2.txt", "2");
  write_file(tmp / "Photos" / "blocked" / ".hidden", "h");
  fs::create_symlink(tmp / "Photos" / "a.txt", tmp / "Photos" / "blocked" / "link.txt");
  // A file whose name is a folder on the device: skipped, never put beside the folder.
  write_file(tmp / "Photos" / "album", "local file");
  const auto photos = add_folder("Photos");
  add_file("a.txt", "device a", photos);
  add_file("old.txt", "device old", add_folder("sub", photos));
  add_file("blocked", "device file", photos);
  const auto album = add_folder("album", photos);
  add_file("in.jpg", "device in", album);

  auto r = run(tmp / "Photos", TreeCollision::Merge, std::nullopt, false);
  ASSERT_TRUE(r) << r.error().error.display();
  // a.txt, album and sub/old.txt are taken; blocked holds two files below it (hidden and links not counted).
  EXPECT_EQ(r->files, 2u);
  EXPECT_EQ(r->skipped, 5u);
  EXPECT_EQ(names_at("Photos/album"), (Names{"in.jpg"}));
  EXPECT_TRUE(port->object(album)->is_folder());
  EXPECT_EQ(text_at("Photos/a.txt"), "device a");
  EXPECT_EQ(text_at("Photos/b.txt"), "local b");
  EXPECT_EQ(text_at("Photos/sub/old.txt"), "device old");
  EXPECT_EQ(text_at("Photos/sub/c.txt"), "local c");
  EXPECT_EQ(text_at("Photos/blocked"), "device file");
  EXPECT_EQ(names_at("Photos"), (Names{"a.txt", "album", "b.txt", "blocked", "sub"}));
  EXPECT_EQ(port->count_requests("create_folder"), 0u);
}

TEST_F(UploadTreeTest, NamesThatMeetAfterSanitisingGetFreeNames) {
  write_file(tmp / "Files" / "a:b.txt", "colon");
  write_file(tmp / "Files" / "a_b.txt", "underscore");
  write_file(tmp / "Mixed" / "a:b" / "in.txt", "in the folder");
  write_file(tmp / "Mixed" / "a_b", "the file");
  ASSERT_TRUE(run(tmp / "Files"));
  const Names order = directory_order(tmp / "Files");
  const std::string first = order[0] == "a:b.txt" ? "colon" : "underscore";
  const std::string second = order[0] == "a:b.txt" ? "underscore" : "colon";
  EXPECT_EQ(text_at("Files/a_b.txt"), first);
  EXPECT_EQ(text_at("Files/a_b 2.txt"), second);

  ASSERT_TRUE(run(tmp / "Mixed"));
  const bool folder_first = directory_order(tmp / "Mixed")[0] == "a:b";
  EXPECT_EQ(text_at(folder_first ? "Mixed/a_b 2" : "Mixed/a_b"), "the file");
  EXPECT_EQ(text_at(folder_first ? "Mixed/a_b/in.txt" : "Mixed/a_b 2/in.txt"), "in the folder");
}

TEST_F(UploadTreeTest, HiddenLinksPipesAndUndecodableNames) {
  write_file(tmp / "Top" / ".DS_Store", "finder");
  write_file(tmp / "Top" / "real.txt", "real");
  fs::create_symlink(tmp / "Top" / "real.txt", tmp / "Top" / "link.txt");
  fs::create_directory_symlink(tmp.path(), tmp / "Top" / "up");
  ASSERT_EQ(::mkfifo((tmp / "Top" / "pipe").c_str(), 0600), 0);
  write_file(tmp / "Top" / "bad\xff.txt", "not utf-8");
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden included" : "hidden passed over");
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    auto r = run(tmp / "Top", TreeCollision::Refuse, std::nullopt, hidden);
    ASSERT_TRUE(r) << r.error().error.display();
    // Two links, the pipe and the undecodable name are skipped; hidden entries never count.
    EXPECT_EQ(r->skipped, 4u);
    EXPECT_EQ(r->files, hidden ? 2u : 1u);
    EXPECT_EQ(names_at("Top"), hidden ? (Names{".DS_Store", "real.txt"}) : (Names{"real.txt"}));
  }
}

TEST_F(UploadTreeTest, OneIdPerUploadedFileAndTheSameCountsWithoutRecords) {
  write_file(tmp / "T" / "one.txt", "1");
  write_file(tmp / "T" / "sub" / "two.txt", "22");
  write_file(tmp / "T" / "sub" / "three.txt", "333");
  add_folder("T");
  auto r = run(tmp / "T", TreeCollision::Rename);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(*r, (TreeTransferResult{3, 0, 43, ""}));
  ASSERT_EQ(files.size(), 3u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].transfer_id, 40 + i);
    EXPECT_EQ(text_at("T 2/" + fs::path(files[i].local_path).lexically_relative(tmp / "T").string()),
              std::string(files[i].bytes, files[i].bytes == 1 ? '1' : files[i].bytes == 2 ? '2' : '3'));
  }
  EXPECT_EQ(files[0], (TransferredFile{40, "one.txt", 1, (tmp / "T" / "one.txt").string()}));

  Device d = open();
  auto quiet = upload_tree(d, storage, std::nullopt, tmp / "T", TreeCollision::Rename, true, true, std::nullopt,
                           std::nullopt, 40);
  ASSERT_TRUE(quiet) << quiet.error().error.display();
  EXPECT_EQ(*quiet, (TreeTransferResult{3, 0, 43, ""}));
  EXPECT_EQ(names_at(""), (Names{"T", "T 2", "T 3"}));
}

TEST_F(UploadTreeTest, EmptyFolderMakesOneFolder) {
  fs::create_directories(tmp / "Empty");
  auto r = run(tmp / "Empty");
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(*r, (TreeTransferResult{0, 0, 40, ""}));
  EXPECT_EQ(names_at(""), Names{"Empty"});
  EXPECT_EQ(port->count_requests("create_folder"), 1u);
  // A created folder is known to be empty and is not listed.
  const auto empty = port->find(storage, "Empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(port->count_requests(fmt::format("list {} {}", storage, empty->handle)), 0u);
}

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

TEST_F(UploadTreeTest, DeviceFailuresEndTheRun) {
  write_file(tmp / "T" / "a.txt", "a");
  write_file(tmp / "T" / "sub" / "b.txt", "b");
  struct Row {
    const char* label;
    nlohmann::json fault;
    TreeCollision rule;
    std::string error;
  };
  const Row rows[] = {
      {"destination not fully described", {{"fault", "undescribed"}, {"object", "/Internal storage/dest/x"}},
       TreeCollision::Refuse,
       "this Device would not describe 1 Object(s) in that folder, so whether the name is already taken cannot be "
       "answered"},
      {"merged folder not fully described", {{"fault", "undescribed"}, {"object", "/Internal storage/dest/T/y"}},
       TreeCollision::Merge,
       "this Device would not describe 1 Object(s) in that folder, so whether the name is already taken cannot be "
       "answered"},
      {"folder creation fails", {{"fault", "error"}, {"op", "create_folder"}, {"kind", "AccessDenied"}},
       TreeCollision::Rename, "MTP error: access denied"},
      {"checksum differs", {{"fault", "corrupt"}, {"op", "read_whole"}, {"from", 0}, {"length", 1}},
       TreeCollision::Rename, "Checksum mismatch"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto dest = add_folder("dest");
    add_file("x", "x", dest);
    add_file("y", "y", add_folder("T", dest));
    fault(row.fault);
    auto r = run(tmp / "T", row.rule, dest, true, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.display().substr(0, row.error.size()), row.error);
  }
  // The file that failed its check stays on the device.
  EXPECT_EQ(port->count_requests("delete_object"), 0u);
}

// The page counts what a failed run sent and names the file whose upload ended it from this.
TEST_F(UploadTreeTest, AFailedRunTellsHowFarItGotAndWhichFileEndedIt) {
  write_file(tmp / "T" / "a.txt", "a");
  write_file(tmp / "T" / "b.txt", "bb");
  write_file(tmp / "T" / "c.txt", "ccc");
  const Names order = directory_order(tmp / "T");
  fault({{"fault", "upload_fail"}, {"op", "send_object"}, {"from_call", 3}, {"kind", "StorageFull"}});
  Device d = open();
  auto r = upload_tree(d, storage, std::nullopt, tmp / "T", TreeCollision::Refuse, true, false, std::nullopt,
                       std::nullopt, 7);
  ASSERT_FALSE(r);
  TreeStop stop = r.error().stop;
  EXPECT_EQ(stop.files, 2u);
  ASSERT_TRUE(stop.file);
  const std::string& last = order[2];
  EXPECT_EQ(*stop.file, (TransferredFile{9, last, fs::file_size(tmp / "T" / last), path_text(tmp / "T" / last)}));
  EXPECT_FALSE(stop.folder);

  // Refused before anything is sent: nothing finished, no file to name.
  r = upload_tree(d, storage, std::nullopt, tmp / "T", TreeCollision::Refuse, true, false, std::nullopt, std::nullopt,
                  7);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().error.is<EngineError::AlreadyExists>()) << r.error().error.display();
  stop = r.error().stop;
  EXPECT_EQ(stop.files, 0u);
  EXPECT_FALSE(stop.file);
}

// A file that has its final name and all its bytes is done: the Device unplugged during its
// check leaves it counted among the finished files and recorded as one, the log saying it
// could not be checked, and never named as the file whose copy failed. With the check of
// the size alone and with the digests.
TEST_F(UploadTreeTest, AFileUnderItsNameWhoseCheckIsCutOffIsDoneButUnchecked) {
  for (int i = 0; i < 5; ++i) write_file(tmp / "T" / fmt::format("f{}.bin", i), std::string(100 + i, 'x'));
  const Names order = directory_order(tmp / "T");
  constexpr int kCut = 3;  // the third file's check meets the unplug
  const struct {
    const char* label;
    bool verify;
    nlohmann::json fault;
    std::string cut_at;  // the request the unplug answered
  } rows[] = {
      // The first storage lookup is the run's own; each file's check then makes one.
      {"size", false, {{"fault", "error"}, {"op", "storage"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 1 + kCut}},
       "storage"},
      {"digests", true, {{"fault", "error"}, {"op", "read_whole"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", kCut}},
       "read_whole"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const std::string unchecked = "a file is on the Device under its name with all its bytes but could not be checked";
    const std::size_t warned_before = logger->count(unchecked);
    fault(row.fault);
    Device d = open();
    auto [ftx, frx] = make_channel<TransferredFile>();
    auto r = upload_tree(d, storage, std::nullopt, tmp / "T", TreeCollision::Refuse, true, row.verify, std::nullopt,
                         ftx, 7);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.display(), "MTP error: device disconnected");
    const TreeStop& stop = r.error().stop;
    const std::string& third = order[kCut - 1];
    const auto requests = port->requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests.back().substr(0, row.cut_at.size()), row.cut_at);
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const std::string& line) {
      return line.rfind("rename_object ", 0) == 0 && line.size() > third.size() &&
             line.compare(line.size() - third.size(), third.size(), third) == 0;
    })) << "the third file never took its name before its check";

    const TransferredFile done{7 + kCut - 1, third, fs::file_size(tmp / "T" / third), path_text(tmp / "T" / third)};
    EXPECT_EQ(stop.files, static_cast<std::uint64_t>(kCut));
    EXPECT_FALSE(stop.file) << "a file on the Device whole was named as the failed one";
    EXPECT_FALSE(stop.folder);
    std::vector<TransferredFile> sent;
    while (auto f = frx.try_recv()) sent.push_back(*f);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kCut));
    EXPECT_EQ(sent.back(), done);
    EXPECT_EQ(text_at("T/" + third), std::string(done.bytes, 'x'));
    EXPECT_EQ(logger->count(unchecked), warned_before + 1);
  }
}

// The page names the folder the Device would not make, and its place, from this: the top
// folder itself or a subfolder below it, after the files listed before it.
TEST_F(UploadTreeTest, AFolderTheDeviceWouldNotMakeIsTold) {
  write_file(tmp / "T" / "a.txt", "a");
  fs::create_directories(tmp / "T" / "sub");
  write_file(tmp / "T" / "sub" / "b.txt", "b");
  const Names order = directory_order(tmp / "T");
  const auto before_sub = static_cast<std::uint64_t>(std::find(order.begin(), order.end(), "sub") - order.begin());
  const struct {
    const char* label;
    int call;  // the refused create_folder: 1 = the top folder, 2 = its subfolder
    FailedFolder folder;
    std::uint64_t files;
  } rows[] = {
      {"top", 1, {"T", path_text(tmp / "T"), "access denied"}, 0},
      {"sub", 2, {"sub", path_text(tmp / "T" / "sub"), "access denied"}, before_sub},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    fault({{"fault", "error"}, {"op", "create_folder"}, {"kind", "AccessDenied"}, {"call", row.call}});
    Device d = open();
    auto r = upload_tree(d, storage, std::nullopt, tmp / "T", TreeCollision::Refuse, true, false, std::nullopt,
                         std::nullopt, 7);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.display(), "MTP error: access denied");
    const TreeStop& stop = r.error().stop;
    ASSERT_TRUE(stop.folder);
    EXPECT_EQ(*stop.folder, row.folder);
    EXPECT_FALSE(stop.file);
    EXPECT_EQ(stop.files, row.files);
  }
}

// A file cut short keeps its scratch name, so no partial Object lies under a tree name;
// on a device that cannot rename it goes under its own name, and the words say a part of
// it may be left there. The files done before it are in place under their own names.
TEST_F(UploadTreeTest, AFileCutShortLeavesNothingUnderItsName) {
  struct Row {
    const char* label;
    bool rename;
    std::string left_as;  // what follows the cut file's name on the device
    bool words;           // the failure says a part may be left under the name
  };
  const Row rows[] = {
      {"under a scratch name", true, ".pv-incoming-<token>.txt", false},
      {"on a device without rename", false, "", true},
  };
  write_file(tmp / "T" / "a.txt", "first");
  write_file(tmp / "T" / "b.txt", "second");
  const Names order = directory_order(tmp / "T");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    if (!row.rename) port->set_capabilities({true, false, sim::PartialReads::Bits64});
    fault({{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 2}, {"call", 2}});
    auto r = run(tmp / "T");
    ASSERT_FALSE(r);
    port->plug();
    const std::string cut =
        fmt::format("MTP upload error: device disconnected (phase: data phase, parent: {}, storage: {})",
                    port->find(storage, "T")->handle, storage);
    const std::string words = fmt::format(
        ". The Upload was cut short and may have left part of {} on the Device: check it there, or delete it and "
        "upload it again.",
        order[1]);
    EXPECT_EQ(r.error().error.display(), cut + (row.words ? words : ""));
    Names expected{order[0], order[1] + row.left_as};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::masked(names_at("T")), expected);
    EXPECT_EQ(text_at("T/" + order[0]), order[0] == "a.txt" ? "first" : "second");
  }
}

// The describer of the program's argument readers, in miniature.
std::string describe(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_string()) return "string " + v.dump();
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
  if (v.is_number()) return fmt::format("integer `{}`", v.dump());
  return v.is_array() ? "sequence" : "map";
}

TEST(TreeCollisionJson, ReadsTheNameOrASingleKeyMapAndRefusesTheRest) {
  struct Row {
    const char* json;
    std::optional<TreeCollision> rule;
    std::string error;
  };
  const Row rows[] = {
      {R"("Refuse")", TreeCollision::Refuse, ""},
      {R"("Merge")", TreeCollision::Merge, ""},
      {R"("Rename")", TreeCollision::Rename, ""},
      {R"({"Rename": null})", TreeCollision::Rename, ""},
      {R"({"Merge": null})", TreeCollision::Merge, ""},
      {R"("merge")", std::nullopt, "unknown variant `merge`, expected one of `Refuse`, `Merge`, `Rename`"},
      {R"({"rename": null})", std::nullopt, "unknown variant `rename`, expected one of `Refuse`, `Merge`, `Rename`"},
      {R"({"Merge": 1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"Merge": {}})", std::nullopt, "invalid type: map, expected unit"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"Merge": null, "Rename": null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"(null)", std::nullopt, "invalid type: null, expected string or map"},
      {R"(1)", std::nullopt, "invalid type: integer `1`, expected string or map"},
      {R"(["Merge"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    auto r = deserialize_tree_collision(nlohmann::json::parse(row.json), describe);
    if (row.rule) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *row.rule);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), row.error);
    }
  }
  // The member of an argument object: absent is Refuse, null is refused.
  const auto ordered = nlohmann::ordered_json::parse(R"({"local_dir": "/x", "collision": {"Merge": null}})");
  const auto to_text = [](const nlohmann::ordered_json& v) { return v.dump(); };
  EXPECT_EQ(read_collision_member(ordered, "collision", to_text), TreeCollision::Merge);
  EXPECT_EQ(read_collision_member(nlohmann::ordered_json::object(), "collision", to_text), TreeCollision::Refuse);
  auto null_member = read_collision_member(nlohmann::json::parse(R"({"collision": null})"), "collision", describe);
  ASSERT_FALSE(null_member);
  EXPECT_EQ(null_member.error(), "invalid type: null, expected string or map");
  EXPECT_EQ(tree_collision_name(TreeCollision::Rename), "Rename");
}

}  // namespace
}  // namespace porvale::engine

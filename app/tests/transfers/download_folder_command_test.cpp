/*
 * Drives the download_folder command, which copies a device folder into a new local folder and
 * reports each finished file and any stop as events. The tests compare the answer with those
 * events and with what is on disk. File ids count up from the one in the record, so the answer's
 * next id tells the page where to go on. As with single downloads, a hanging read fixes the moment
 * at which a test cancels or renames.
 */
#include <gtest/gtest.h>

#include <set>

#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::error_of;
using testing::names_in;
using testing::read_file;
using testing::TransferTest;
namespace fs = std::filesystem;

class DownloadFolderCommand : public TransferTest {
 protected:
  // The id given is the first file's; the following files take the numbers after it.
  shell::Json record(std::uint32_t folder, const std::string& name, const fs::path& into, std::uint64_t first_id = 7,
              bool verify = false, bool hidden = false) {
    return shell::Json{{"storage_id", storage}, {"object_handle", folder}, {"name", name},
                {"local_dir", into.string()}, {"transfer_id", first_id}, {"verify_checksum", verify},
                {"include_hidden", hidden}};
  }
};

TEST_F(DownloadFolderCommand, CopiesTheTreeWithOneIdPerFile) {
  connect();
  const auto top = add_folder("Trip");
  add_file("a.txt", "A", top);
  add_file("b.txt", "BB", top);
  // With include_hidden false this file is left out of the copy, takes no id and is not counted as
  // skipped either.
  add_file(".hidden", "H", top);
  const auto sub = add_folder("Day 1", top);
  add_file("c.txt", "CCC", sub);
  fs::create_directories(tmp / "into" / "Trip");  // the new root takes the next free name

  auto r = transfer("download_folder", record(top, "Trip", tmp / "into", 7, /*verify=*/true));
  ASSERT_TRUE(r && *r) << error_of(r);
  const auto root = tmp / "into" / "Trip 2";
  // Three files starting at id 7 use 7, 8 and 9, so the next free id is 10. The subfolder takes
  // none.
  EXPECT_EQ((*r)->dump(),
            shell::Json({{"files", 3}, {"skipped", 0}, {"next_transfer_id", 10}, {"root_path", root.string()}}).dump());
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"Day 1", "a.txt", "b.txt"}));
  EXPECT_EQ(read_file(root / "Day 1" / "c.txt"), "CCC");

  settle();
  const auto files = events("transfer:file");
  ASSERT_EQ(files.size(), 3u);
  // The files of a folder come before those of its subfolder: a.txt is 7, b.txt is 8, and c.txt in
  // "Day 1" is 9.
  EXPECT_EQ(files[0].payload.dump(),
            shell::Json({{"transfer_id", 7}, {"name", "a.txt"}, {"bytes", 1}, {"local_path", (root / "a.txt").string()}})
                .dump());
  EXPECT_EQ(files[1].payload["transfer_id"], 8);
  EXPECT_EQ(files[2].payload["transfer_id"], 9);
  EXPECT_EQ(files[2].payload["name"], "c.txt");
  // A set, because one file may send more than one progress event.
  std::set<std::uint64_t> progress_ids;
  for (const auto& e : events("transfer:progress")) progress_ids.insert(e.payload["transfer_id"].get<std::uint64_t>());
  EXPECT_EQ(progress_ids, (std::set<std::uint64_t>{7, 8, 9}));
}

TEST_F(DownloadFolderCommand, AnEmptyFolderGivesAnEmptyLocalFolder) {
  connect();
  const auto top = add_folder("Empty");
  // The local name comes from the record and not from the device's "Empty". Colon and slash both
  // become underscores, so the slash opens no subfolder, and the parents "new" and "place" are
  // created on the way.
  auto r = transfer("download_folder", record(top, "a:b/c", tmp / "new" / "place", 4));
  ASSERT_TRUE(r && *r) << error_of(r);
  // No file was copied, so the next id is still the 4 passed in.
  EXPECT_EQ((*r)->dump(), shell::Json({{"files", 0}, {"skipped", 0}, {"next_transfer_id", 4},
                                {"root_path", (tmp / "new" / "place" / "a_b_c").string()}})
                              .dump());
  EXPECT_TRUE(fs::is_directory(tmp / "new" / "place" / "a_b_c"));
}

TEST_F(DownloadFolderCommand, RefusalsComeWithoutTheSuffix) {
  const auto top = add_folder("Trip");
  EXPECT_EQ(error_of(transfer("download_folder", record(top, "Trip", tmp))), "No device connected");
  connect();
  EXPECT_EQ(error_of(transfer("download_folder", record(top, "Trip", "rel"))),
            "Invalid path: local path must be absolute: rel");
  EXPECT_EQ(active->size(), 0u);
  EXPECT_TRUE(names_in(tmp).empty());
}

TEST_F(DownloadFolderCommand, AStopKeepsTheFinishedFilesAndSaysWhere) {
  connect();
  const auto top = add_folder("Trip");
  add_file("1.txt", "one", top);
  add_file("2.txt", "two", top);
  add_file("3.txt", "three", top);
  // The first file is finished and the second is being read when the stop comes, which leaves one
  // file to keep and one not yet begun.
  fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", 2}});
  auto running = start("download_folder", record(top, "Trip", tmp));
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  cancel_all();
  port->release_stalls();
  // The text names the chosen folder, not the "Trip" folder created in it.
  EXPECT_EQ(error_of(running.get()), "Transfer cancelled. Files already written to " + tmp.string() + " are intact.");
  EXPECT_EQ(names_in(tmp / "Trip"), std::vector<std::string>{"1.txt"});
  EXPECT_EQ(port->count_requests("read_whole"), 2u);  // the third file never started
  EXPECT_EQ(active->size(), 0u);
}

// The chosen folder renamed while a file is read: the answer says where the files went,
// not that they are intact at a path that no longer holds them.
TEST_F(DownloadFolderCommand, AMovedDestinationSaysWhereTheFilesWent) {
  connect();
  fs::create_directories(tmp / "into");
  const auto top = add_folder("Trip");
  add_file("1.txt", "one", top);
  add_file("2.txt", "two", top);
  // One file is already on disk when the folder is renamed, so the answer has something to locate.
  fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", 2}});
  auto running = start("download_folder", record(top, "Trip", tmp / "into"));
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  fs::rename(tmp / "into", tmp / "renamed");
  port->release_stalls();
  const std::string answer = error_of(running.get());
  // The old path is quoted as the page gave it, while the new one is expected with symbolic links
  // resolved, hence canonical() on that part only.
  EXPECT_EQ(answer,
            (tmp / "into").string() + " was moved or renamed while the Download ran, so nothing more is saved there. "
            "Files already written are now in " + fs::canonical(tmp / "renamed").string() + ".");
  EXPECT_EQ(names_in(tmp / "renamed" / "Trip"), std::vector<std::string>{"1.txt"});
  EXPECT_EQ(active->size(), 0u);
  // The stop keeps the whole answer, where the files went included.
  settle();
  // Exactly one stop is expected, with the same text as the answer, so the page can rely on
  // either.
  const auto stops = events("transfer:folder-failed");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].payload["reason"], answer);
}

// A walk that wrote no file does not speak of files written; its stop says the same.
TEST_F(DownloadFolderCommand, AWalkThatWroteNothingSpeaksOfNoFiles) {
  connect();
  const auto top = add_folder("Trip");
  add_file("1.txt", "one", top);
  testing::write_file(tmp / "a file", "x");
  const struct {
    const char* label;
    shell::Json fault;
    fs::path into;
    std::string answer;
  } rows[] = {
      {"into a file", nullptr, tmp / "a file", "IO error: Not a directory"},
      {"first file unreadable",
       {{"fault", "error"}, {"op", "read_whole"}, {"kind", "DeviceError"}, {"detail", "unreadable"}, {"call", 1}},
       tmp / "into",
       "MTP error: device error: unreadable"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Drops the previous row's stop, so that one event can be expected below.
    shell->clear_events();
    if (!row.fault.is_null()) fault(row.fault);
    auto r = transfer("download_folder", record(top, "Trip", row.into));
    EXPECT_EQ(error_of(r), row.answer);
    // The stop goes out before the answer.
    const auto stops = events("transfer:folder-failed");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].payload["reason"], row.answer);
    EXPECT_EQ(stops[0].payload["files"], 0);
  }
  // The chosen path was a file: the stop names it as the chosen folder that is no folder.
  shell->clear_events();
  EXPECT_EQ(error_of(transfer("download_folder", record(top, "Trip", tmp / "a file"))), "IO error: Not a directory");
  const auto stops = events("transfer:folder-failed");
  ASSERT_EQ(stops.size(), 1u);
  // The comparison covers the whole object, so an added or renamed field fails it too. The cause
  // is the system's text without the "IO error: " that the answer puts before it.
  EXPECT_EQ(stops[0].payload["failed_folder"].dump(),
            shell::Json({{"name", "a file"},
                         {"local_path", (tmp / "a file").string()},
                         {"cause", "Not a directory"},
                         {"kind", "chosen_not_a_folder"}})
                .dump());
}

}  // namespace
}  // namespace porvale::app::transfers

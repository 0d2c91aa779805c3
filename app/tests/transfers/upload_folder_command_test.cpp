#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::error_of;
using testing::TransferTest;
using testing::write_file;
namespace fs = std::filesystem;

class UploadFolderCommand : public TransferTest {
 protected:
  shell::Json record(const fs::path& dir, shell::Json collision = nullptr, std::uint64_t first_id = 30, bool hidden = false) {
    shell::Json j{{"storage_id", storage}, {"local_dir", dir.string()}, {"parent_handle", nullptr},
           {"transfer_id", first_id}, {"verify_checksum", true}, {"include_hidden", hidden}};
    if (!collision.is_null()) j["collision"] = std::move(collision);
    return j;
  }
};

TEST_F(UploadFolderCommand, SendsTheTreeWithOneIdPerFile) {
  connect();
  write_file(tmp / "Trip" / "a.txt", "A");
  write_file(tmp / "Trip" / ".DS_Store", "hidden");
  write_file(tmp / "Trip" / "Day 1" / "b.txt", "BB");
  fs::create_symlink(tmp / "Trip" / "a.txt", tmp / "Trip" / "link.txt");

  auto r = transfer("upload_folder", record(tmp / "Trip"));
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ((*r)->dump(), R"({"files":2,"skipped":1,"next_transfer_id":32,"root_path":""})");
  EXPECT_EQ(device_text("Trip/a.txt"), "A");
  EXPECT_EQ(device_text("Trip/Day 1/b.txt"), "BB");
  EXPECT_EQ(device_text("Trip/.DS_Store"), "<gone>");

  settle();
  const auto files = events("transfer:file");
  ASSERT_EQ(files.size(), 2u);
  std::set<std::uint64_t> ids;
  for (const auto& f : files) ids.insert(f.payload["transfer_id"].get<std::uint64_t>());
  EXPECT_EQ(ids, (std::set<std::uint64_t>{30, 31}));
  EXPECT_FALSE(events("transfer:progress").empty());
}

TEST_F(UploadFolderCommand, TheCollisionRuleDecidesWhenTheNameIsTaken) {
  connect();
  write_file(tmp / "Trip" / "a.txt", "A");
  add_folder("Trip");
  EXPECT_EQ(error_of(transfer("upload_folder", record(tmp / "Trip"))), "Trip already exists in this folder as a folder");
  EXPECT_EQ(device_text("Trip/a.txt"), "<gone>");

  auto renamed = transfer("upload_folder", record(tmp / "Trip", "Rename"));
  ASSERT_TRUE(renamed && *renamed) << error_of(renamed);
  EXPECT_EQ(device_text("Trip 2/a.txt"), "A");

  auto merged = transfer("upload_folder", record(tmp / "Trip", shell::Json{{"Merge", nullptr}}));
  ASSERT_TRUE(merged && *merged) << error_of(merged);
  EXPECT_EQ(device_text("Trip/a.txt"), "A");

  // Merging again finds the file there: skipped, and no id used.
  auto again = transfer("upload_folder", record(tmp / "Trip", "Merge", 40));
  ASSERT_TRUE(again && *again) << error_of(again);
  EXPECT_EQ((*again)->dump(), R"({"files":0,"skipped":1,"next_transfer_id":40,"root_path":""})");
}

TEST_F(UploadFolderCommand, RefusalsAndFailuresAnswerTheTextAlone) {
  write_file(tmp / "Trip" / "a.txt", "A");
  EXPECT_EQ(error_of(transfer("upload_folder", record(tmp / "Trip"))), "No device connected");
  connect();
  EXPECT_EQ(error_of(transfer("upload_folder", record("Trip"))), "Invalid path: local path must be absolute: Trip");
  EXPECT_EQ(error_of(transfer("upload_folder", record(tmp / "Trip" / "a.txt"))),
            "Invalid path: " + (tmp / "Trip" / "a.txt").string() + " is a file; upload_file handles those");
  EXPECT_EQ(error_of(transfer("upload_folder", shell::Json{{"storage_id", 1}, {"local_dir", "/x"}, {"collision", "merge"}})),
            "invalid args `args` for command `upload_folder`: unknown variant `merge`, expected one of `Refuse`, "
            "`Merge`, `Rename`");
  EXPECT_EQ(active->size(), 0u);
  settle();
  EXPECT_TRUE(events("transfer:progress").empty());
}

TEST_F(UploadFolderCommand, AStopAnswersCancelledAndKeepsWhatWasSent) {
  connect();
  write_file(tmp / "Trip" / "1.txt", "one");
  write_file(tmp / "Trip" / "2.txt", "two");
  fault({{"fault", "hang"}, {"op", "send_object"}, {"call", 2}});
  auto running = start("upload_folder", record(tmp / "Trip"));
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  cancel_all();
  port->release_stalls();
  EXPECT_EQ(error_of(running.get()), "Transfer cancelled");
  EXPECT_EQ(port->children(storage, port->find(storage, "Trip")->handle).size(), 1u);
  settle();
  EXPECT_EQ(events("transfer:file").size(), 1u);
}

// The page names the folder the Device would not make from the stop's own field, and pairs
// the stop with the answer it came before.
TEST_F(UploadFolderCommand, AFolderTheDeviceWouldNotMakeIsNamedInTheStop) {
  connect();
  write_file(tmp / "Tree" / "sub" / "b.txt", "B");
  fault({{"fault", "error"}, {"op", "create_folder"}, {"kind", "AccessDenied"}, {"call", 2}});
  EXPECT_EQ(error_of(transfer("upload_folder", record(tmp / "Tree"))), "MTP error: access denied");
  settle();
  const auto stops = events("transfer:folder-failed");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].payload.dump(),
            shell::Json({{"transfer_id", 30},
                         {"files", 0},
                         {"reason", "MTP error: access denied"},
                         {"failed_file", nullptr},
                         {"failed_folder",
                          {{"name", "sub"},
                           {"local_path", (tmp / "Tree" / "sub").string()},
                           {"cause", "access denied"},
                           {"kind", "not_made"}}},
                         {"unchecked_file", nullptr},
                         {"collision", "Refuse"},
                         {"part_left", nullptr}})
                .dump());
}

// Unplugged in mid-folder-upload just after a file took its name, while it was checked: that
// file is whole on the Device, so the stop counts it among the finished files, names no file
// as the failed one, and names it as the one that could not be checked (its record, as the
// file event tells it), for the page to say so.
TEST_F(UploadFolderCommand, AFileUnderItsNameWhenThePlugIsPulledCountsAsFinished) {
  connect();
  for (int i = 0; i < 5; ++i) write_file(tmp / "Many" / ("f" + std::to_string(i) + ".bin"), std::string(64, 'x'));
  fault({{"fault", "error"}, {"op", "read_whole"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 3}});
  const std::string answer = error_of(transfer("upload_folder", record(tmp / "Many")));
  settle();
  const auto stops = events("transfer:folder-failed");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].payload["files"], 3);
  EXPECT_EQ(stops[0].payload["failed_file"], nullptr);
  EXPECT_EQ(stops[0].payload["reason"], answer);
  const auto files = events("transfer:file");
  ASSERT_EQ(files.size(), 3u);
  const auto third = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.payload["transfer_id"] == 32; });
  ASSERT_NE(third, files.end());
  EXPECT_EQ(stops[0].payload["unchecked_file"].dump(), third->payload.dump());
  EXPECT_EQ(events("device:disconnected").size(), 1u);
  port->plug();
  EXPECT_EQ(port->children(storage, port->find(storage, "Many")->handle).size(), 3u);
}

// A send cut short where nothing could remove what arrived: that part of the file may stand
// on the Device is a field of the stop, for the page to word, and the answer leaves it out;
// each attempt's stop names its collision rule, so the page tells them apart.
TEST_F(UploadFolderCommand, APartLeftOnTheDeviceIsAFieldOfTheStop) {
  write_file(tmp / "Tree" / "up.bin", std::string(60000, 'u'));
  port->set_capabilities({true, false, sim::PartialReads::Bits64});
  add_folder("Tree");
  connect();
  EXPECT_EQ(error_of(transfer("upload_folder", record(tmp / "Tree"))), "Tree already exists in this folder as a folder");
  fault({{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 30000}});
  const std::string answer = error_of(transfer("upload_folder", record(tmp / "Tree", "Merge")));
  EXPECT_TRUE(answer.starts_with("MTP upload error: device disconnected (phase: data phase")) << answer;
  EXPECT_EQ(answer.find("may have left part"), std::string::npos) << answer;
  settle();
  const auto stops = events("transfer:folder-failed");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].payload["collision"], "Refuse");
  EXPECT_EQ(stops[0].payload["part_left"], nullptr);
  EXPECT_EQ(stops[1].payload["collision"], "Merge");
  EXPECT_EQ(stops[1].payload["part_left"], "up.bin");
  EXPECT_EQ(stops[1].payload["reason"], answer);
  EXPECT_EQ(stops[1].payload["failed_file"]["name"], "up.bin");
  port->plug();
  EXPECT_EQ(device_text("Tree/up.bin"), std::string(30000, 'u'));
}

}  // namespace
}  // namespace porvale::app::transfers

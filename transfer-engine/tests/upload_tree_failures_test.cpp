// A folder upload the Device fails: the failures that end the run, how far it got and which
// file ended it, a file whose check is cut off, a folder the Device would not make, and a
// file cut short.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "porvale/engine/names.hpp"

#include "upload_tree_fixture.hpp"

namespace porvale::engine {
namespace {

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
    // A copy found different was checked: it is the failed file, never an unchecked one.
    EXPECT_FALSE(r.error().stop.unchecked);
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
  EXPECT_FALSE(stop.unchecked);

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
    // The stop names it, so the page can tell it from the files that passed their check.
    EXPECT_EQ(stop.unchecked, done);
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

}  // namespace
}  // namespace porvale::engine

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::error_of;
using testing::TransferTest;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kRemoved =
    ". The copy on the Device did not match your file and was removed; your local file is untouched.";
constexpr std::string_view kMayRemain =
    ". The copy on the Device did not match your file and could not be removed, so it may still be on the Device; "
    "your local file is untouched.";
constexpr std::string_view kUncheckedRemoved =
    ". The copy on the Device could not be checked, so it was removed; your local file is untouched.";
constexpr std::string_view kUncheckedMayRemain =
    ". The copy on the Device could not be checked and could not be removed, so it may still be on the Device; your "
    "local file is untouched.";
constexpr std::string_view kReplaced =
    ". The replacement is in place and was checksum-verified before the swap, but could not be re-read afterwards.";
constexpr std::string_view kReplacedDiffers =
    ". The replacement is in place and was checksum-verified before the swap, but read back differently afterwards; "
    "your local file is untouched.";

class UploadCommand : public TransferTest {
 protected:
  shell::Json record(const fs::path& from, bool verify = false, bool overwrite = false, bool delete_source = false,
              std::optional<std::uint32_t> parent = std::nullopt) {
    shell::Json j{{"storage_id", storage},       {"local_path", from.string()},   {"transfer_id", 21},
           {"delete_source", delete_source}, {"verify_checksum", verify}, {"overwrite", overwrite}};
    j["parent_handle"] = parent ? shell::Json(*parent) : shell::Json(nullptr);
    return j;
  }
  // The check reads the new Object back wrongly (the upload's own reads, if any, come first).
  void corrupt_the_check() { fault({{"fault", "corrupt"}, {"from", 0}, {"length", 1}}); }
};

TEST_F(UploadCommand, AnswersTheBytesOfTheLocalFile) {
  connect();
  const auto folder = add_folder("Docs");
  write_file(tmp / "note.txt", "hello world");
  auto r = transfer("upload", record(tmp / "note.txt", true, false, false, folder));
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ((*r)->dump(), "11");
  EXPECT_EQ(device_text("Docs/note.txt"), "hello world");
  EXPECT_TRUE(fs::exists(tmp / "note.txt"));
  settle();
  const auto progress = events("transfer:progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().payload["transfer_id"], 21);
  EXPECT_EQ(progress.back().payload["filename"], "note.txt");
}

TEST_F(UploadCommand, RefusalsBeforeAnythingIsWritten) {
  write_file(tmp / "note.txt", "x");
  EXPECT_EQ(error_of(transfer("upload", record(tmp / "note.txt"))), "No device connected");
  connect();
  EXPECT_EQ(error_of(transfer("upload", record("note.txt"))), "Invalid path: local path must be absolute: note.txt");
  add_file("note.txt", "theirs");
  EXPECT_EQ(error_of(transfer("upload", record(tmp / "note.txt"))), "note.txt already exists in this folder");
  EXPECT_EQ(device_text("note.txt"), "theirs");
  EXPECT_EQ(port->count_requests("send_object"), 0u);
  EXPECT_EQ(active->size(), 0u);
  settle();
  EXPECT_TRUE(events("transfer:progress").empty());
}

// A file never takes the name of a folder beside it, whatever the page asks: the name is
// refused as a new folder's is, and nothing is sent or removed.
TEST_F(UploadCommand, AFileIsRefusedTheNameOfAFolder) {
  struct Row {
    const char* label;
    bool overwrite;
    bool delete_source;
  };
  const Row rows[] = {{"copy", false, false}, {"overwrite", true, false}, {"move", false, true}};
  connect();
  const auto parent = add_folder("Q");
  const auto folder = add_folder("up.bin", parent);
  add_file("in.txt", "theirs", folder);
  write_file(tmp / "up.bin", "mine");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port->clear_requests();
    const auto r = transfer("upload", record(tmp / "up.bin", false, row.overwrite, row.delete_source, parent));
    EXPECT_EQ(error_of(r), "up.bin already exists in this folder as a folder");
    EXPECT_EQ(port->count_requests("send_object"), 0u);
    EXPECT_EQ(port->count_requests("delete_object"), 0u);
    EXPECT_EQ(device_names(parent), (std::vector<std::string>{"up.bin"}));
    EXPECT_EQ(device_names(folder), (std::vector<std::string>{"in.txt"}));
    EXPECT_TRUE(fs::exists(tmp / "up.bin"));
  }
}

// On a device that cannot rename, the bytes go under the final name: a send cut short
// where nothing can remove them says what may be left and what to do; one that fails
// while the session lives on leaves nothing.
TEST_F(UploadCommand, ASendCutShortUnderTheFinalNameSaysAPartMayBeLeft) {
  struct Row {
    const char* label;
    shell::Json fault;
    std::string error;
    std::string left;
  };
  const Row rows[] = {
      {"unplugged",
       {{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 30000}},
       "MTP upload error: device disconnected (phase: data phase, parent: {}, storage: 65537). The Upload was cut "
       "short and may have left part of up.bin on the Device: check it there, or delete it and upload it again.",
       std::string(30000, 'u')},
      {"failed, session kept",
       {{"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 30000}, {"kind", "Io"}, {"detail", "pipe stall"}},
       "MTP upload error: I/O error: pipe stall (phase: data phase, parent: {}, storage: 65537)", "<gone>"},
  };
  write_file(tmp / "up.bin", std::string(60000, 'u'));
  port->set_capabilities({true, false, sim::PartialReads::Bits64});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string folder = std::string("Q ") + row.label;
    const auto parent = add_folder(folder);
    port->plug();
    connect();
    fault(row.fault);
    const auto r = transfer("upload", record(tmp / "up.bin", false, false, false, parent));
    EXPECT_EQ(error_of(r), fmt::format(fmt::runtime(row.error), parent));
    port->plug();
    EXPECT_EQ(device_text(folder + "/up.bin"), row.left);
    EXPECT_TRUE(fs::exists(tmp / "up.bin"));
  }
}

TEST_F(UploadCommand, AFailedCheckOfACopyRemovesItFromTheDevice) {
  connect();
  write_file(tmp / "a.bin", "abcdef");
  corrupt_the_check();
  EXPECT_EQ(error_of(transfer("upload", record(tmp / "a.bin", true))), "Checksum mismatch" + std::string(kRemoved));
  EXPECT_EQ(device_text("a.bin"), "<gone>");
  EXPECT_TRUE(fs::exists(tmp / "a.bin"));

  // When the clean-up itself fails, the answer says the copy may remain.
  fault({{"fault", "error"}, {"op", "delete_object"}, {"kind", "DeviceError"}});
  EXPECT_EQ(error_of(transfer("upload", record(tmp / "a.bin", true))), "Checksum mismatch" + std::string(kMayRemain));
  EXPECT_NE(device_text("a.bin"), "<gone>");
}

// A complete copy whose read-back failed was never found to differ: the answer says it
// could not be checked, not that it was corrupt or incomplete.
TEST_F(UploadCommand, ACheckCutShortIsNotCalledAMismatch) {
  struct Row {
    const char* label;
    bool overwrite;
    std::string error;
    bool copy_left;
  };
  const Row rows[] = {
      {"copy", false, "MTP error: device busy" + std::string(kUncheckedRemoved), false},
      {"overwrite", true, "MTP error: device busy" + std::string(kReplaced), true},
  };
  connect();
  write_file(tmp / "a.bin", "abcdef");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The read-back after the upload is the last read of the Object.
    const int reads = row.overwrite ? 2 : 1;
    fault({{"fault", "error"}, {"op", "read_whole"}, {"kind", "Busy"}, {"call", reads}});
    EXPECT_EQ(error_of(transfer("upload", record(tmp / "a.bin", true, row.overwrite))), row.error);
    EXPECT_EQ(device_text("a.bin") != "<gone>", row.copy_left);
    EXPECT_TRUE(fs::exists(tmp / "a.bin"));
    if (!row.overwrite) add_file("a.bin", "abcdef");  // what the overwrite replaces
    port->clear_faults();
  }
}

TEST_F(UploadCommand, AFailedCheckOfAnOverwriteDeletesNothing) {
  connect();
  add_file("a.bin", "old");
  write_file(tmp / "a.bin", "abcdef");
  // The replace's own check before the swap reads well; the read-back afterwards does not.
  fault({{"fault", "corrupt"}, {"from", 0}, {"length", 1}, {"call", 2}});
  port->clear_requests();
  EXPECT_EQ(error_of(transfer("upload", record(tmp / "a.bin", true, /*overwrite=*/true))),
            "Checksum mismatch" + std::string(kReplacedDiffers));
  EXPECT_EQ(device_text("a.bin"), "abcdef");
  EXPECT_EQ(port->count_requests("delete_object"), 1u);  // the set-aside original only
}

// With overwrite asked but the name free there was no swap and no check before it: a
// copy failing its check is removed like any other.
TEST_F(UploadCommand, AnOverwriteOfAFreeNameIsCheckedLikeACopy) {
  connect();
  write_file(tmp / "a.bin", "abcdef");
  corrupt_the_check();
  EXPECT_EQ(error_of(transfer("upload", record(tmp / "a.bin", true, /*overwrite=*/true))),
            "Checksum mismatch" + std::string(kRemoved));
  EXPECT_EQ(device_text("a.bin"), "<gone>");
  EXPECT_TRUE(fs::exists(tmp / "a.bin"));
}

TEST_F(UploadCommand, AMoveRemovesTheLocalFileOnlyAfterTheCheck) {
  connect();
  write_file(tmp / "kept.bin", "keep me");
  write_file(tmp / "moved.bin", "move me");
  corrupt_the_check();
  EXPECT_EQ(error_of(transfer("upload", record(tmp / "kept.bin", true, false, true))),
            "Checksum mismatch. Your file stays at " + (tmp / "kept.bin").string() +
                "; the copy on the Device, kept.bin, did not match it and was kept.");
  EXPECT_TRUE(fs::exists(tmp / "kept.bin"));
  EXPECT_EQ(device_text("kept.bin"), "keep me");
  port->clear_faults();

  auto r = transfer("upload", record(tmp / "moved.bin", true, false, true));
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ((*r)->dump(), "7");
  EXPECT_FALSE(fs::exists(tmp / "moved.bin"));
  EXPECT_EQ(device_text("moved.bin"), "move me");
}

TEST_F(UploadCommand, StoppingWhileDataMovesAnswersCancelled) {
  connect();
  write_file(tmp / "a.bin", std::string(300000, 'x'));
  fault({{"fault", "hang"}, {"op", "send_object"}});
  auto running = start("upload", record(tmp / "a.bin"));
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  cancel_all();
  port->release_stalls();
  EXPECT_EQ(error_of(running.get()), "Transfer cancelled");
  EXPECT_EQ(device_text("a.bin"), "<gone>");
  EXPECT_TRUE(fs::exists(tmp / "a.bin"));
  EXPECT_EQ(active->size(), 0u);
}

TEST_F(UploadCommand, ATransportFailureDuringTheCheckEndsTheSessionFirst) {
  connect();
  write_file(tmp / "a.bin", "abcdef");
  fault({{"fault", "error"}, {"op", "read_whole"}, {"kind", "Disconnected"}, {"unplug", true}});
  const auto r = transfer("upload", record(tmp / "a.bin", true));
  EXPECT_EQ(error_of(r), "MTP error: device disconnected" + std::string(kUncheckedMayRemain));
  EXPECT_FALSE(connected());
  EXPECT_TRUE(shell->wait_for_event("device:disconnected"));
  // The clean-up was tried on the command's own handle, but the link is gone.
  EXPECT_NE(device_text("a.bin"), "<gone>");
}

}  // namespace
}  // namespace porvale::app::transfers

// The one-file upload over a name that is taken, and the scratch names it goes through:
// the original is never lost, whatever fails or answers oddly on the way.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "upload_fixture.hpp"
#include "porvale/engine/device_move.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/scratch.hpp"

namespace porvale::engine {
namespace {

TEST_F(UploadTest, BackupOfAnInterruptedSwapIsRestored) {
  add_file(scratch_name("N.txt", kOldPrefix, scratch_token()), "original");
  write_file(tmp / "N.txt", "new");
  auto r = upload(tmp / "N.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "N.txt already exists in this folder");
  EXPECT_EQ(device_names(), std::vector<std::string>{"N.txt"});
  EXPECT_EQ(content_of("N.txt"), "original");
  EXPECT_EQ(logger->count_containing(Level::Warn, "an earlier replace was interrupted mid-swap"), 1u);
}

TEST_F(UploadTest, SafeReplaceGoesThroughScratchNames) {
  const auto old = add_file("report.pdf", "old");
  const std::string token = scratch_token();
  add_file(scratch_name("report.pdf", kIncomingPrefix, scratch_token()), "left over");
  add_file(scratch_name("report.pdf", kOldPrefix, token), "left over");
  add_file(scratch_name("M", kOldPrefix, token), "another name's");
  add_folder(scratch_name("report.pdf", kOldPrefix, token));
  write_file(tmp / "report.pdf", "new contents");
  auto r = upload(tmp / "report.pdf", true, 12);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(masked(device_names()),
            (std::vector<std::string>{"M.pv-old-<token>", "report.pdf", "report.pdf.pv-old-<token>.pdf"}));
  EXPECT_EQ(content_of("report.pdf"), "new contents");
  EXPECT_FALSE(port->object(old).has_value());
  EXPECT_EQ(count_masked(fmt::format("send_object {} root report.pdf.pv-incoming-<token>.pdf 12", storage)), 1u);
  EXPECT_EQ(count_masked(fmt::format("rename_object {} report.pdf.pv-old-<token>.pdf", old)), 1u);
  // The scratch name is the program's: the progress the user reads names the file they chose.
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) EXPECT_EQ(record.filename, "report.pdf");
}

// A line about the file being sent names the file the user chose, whatever name the program
// sent it under; that scratch name follows as the detail.
TEST_F(UploadTest, LinesAboutTheSentFileNameTheUsersFile) {
  struct Row {
    const char* label;
    bool rename;
    bool existing;           // an Object of that name is replaced
    bool leftover;           // a scratch copy an earlier upload left behind is swept first
    std::string message;     // the line that must be there
    std::string detail;      // its detail, tokens masked; empty: none
  };
  const std::string incoming = "a.txt.pv-incoming-<token>.txt";
  const Row rows[] = {
      {"a new name fails", true, false, false, "the upload failed after 0ns of silence, out of a 120s budget",
       incoming},
      {"a replace's copy fails", true, true, false, "the upload failed after 0ns of silence, out of a 120s budget",
       incoming},
      {"a Device without rename fails", false, false, false,
       "the upload failed after 0ns of silence, out of a 120s budget", ""},
      {"a leftover copy is swept", true, false, true, "removed a scratch copy an earlier upload left behind",
       incoming},
  };
  const auto text = [](const LogEvent& event, std::string_view key) -> std::optional<std::string> {
    for (const auto& field : event.fields) {
      if (field.name != key) continue;
      if (const auto* s = std::get_if<std::string>(&field.value)) return *s;
      if (const auto* d = std::get_if<Display>(&field.value)) return d->text;
    }
    return std::nullopt;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    logger = std::make_shared<testing::KeepingLogger>();
    if (!row.rename) port->set_capabilities({true, false, sim::PartialReads::Bits64});
    if (row.existing) add_file("a.txt", "theirs");
    if (row.leftover) add_file(scratch_name("a.txt", kIncomingPrefix, scratch_token()), "cut short");
    if (!row.leftover) {
      fault({{"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 4}, {"kind", "Io"}, {"detail", "pipe stall"}});
    }
    write_file(tmp / "a.txt", "the contents");
    auto r = upload(tmp / "a.txt", row.existing, 12);
    EXPECT_EQ(bool(r), row.leftover);

    const auto lines = logger->named(row.message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(text(lines[0], "file"), "a.txt");
    const auto detail = text(lines[0], "detail");
    if (row.detail.empty()) {
      EXPECT_EQ(detail, std::nullopt);
    } else {
      ASSERT_TRUE(detail);
      EXPECT_EQ(masked(*detail), row.detail);
    }
    // No line of the upload, at any level, takes a scratch name for the user's file.
    for (const auto& event : logger->events()) {
      if (auto file = text(event, "file")) {
        EXPECT_EQ(*file, "a.txt") << event.message.value_or("");
      }
    }
  }
}

// Whatever goes wrong during a replace, the device keeps the original's bytes (under its
// own name or its backup name) and the local file is untouched.
TEST_F(UploadTest, ReplaceNeverLosesTheOriginal) {
  struct Row {
    const char* label;
    nlohmann::json fault;
    std::string error;        // empty: success
    std::string original_at;  // where the original's bytes are afterwards
  };
  const Row rows[] = {
      {"disconnect while sending the copy", {{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 4}},
       "MTP upload error: device disconnected (phase: data phase, parent: storage root, storage: 65537)", "r.txt"},
      {"copy refused at creation", {{"fault", "upload_fail"}, {"kind", "StorageFull"}},
       "MTP upload error: storage full (phase: create-object phase, parent: storage root, storage: 65537)", "r.txt"},
      {"disconnect while hashing the copy", {{"fault", "disconnect"}, {"op", "read_whole"}, {"at_byte", 2}},
       "MTP error: device disconnected", "r.txt"},
      {"copy reads back different", {{"fault", "corrupt"}, {"op", "read_whole"}, {"from", 1}, {"length", 1}},
       "Checksum mismatch", "r.txt"},
      {"copy cannot be described", {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}, {"call", 1}},
       "MTP error: device busy", "r.txt"},
      {"setting the original aside fails",
       {{"fault", "error"}, {"op", "rename_object"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 1}},
       "MTP error: device disconnected", "r.txt"},
      {"naming the copy fails", {{"fault", "error"}, {"op", "rename_object"}, {"kind", "AccessDenied"}, {"call", 2}},
       "MTP upload error: replace could not name the new copy r.txt: access denied; the original was restored",
       "r.txt"},
      {"naming the copy and the way back both fail",
       {{"fault", "error"}, {"op", "rename_object"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 2}},
       "MTP upload error: replace could not name the new copy r.txt: device disconnected; the original could not "
       "be renamed back and is kept as r.txt.pv-old-<token>.txt",
       "r.txt.pv-old-<token>.txt"},
      {"deleting the backup fails", {{"fault", "error"}, {"op", "delete_object"}, {"kind", "AccessDenied"}}, "",
       "r.txt.pv-old-<token>.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    add_file("r.txt", "the original");
    write_file(tmp / "r.txt", "replacement");
    fault(row.fault);
    auto r = upload(tmp / "r.txt", true, 12);
    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(content_of("r.txt"), "replacement");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(masked(r.error().display()), row.error);
    }
    EXPECT_EQ(content_masked(row.original_at), "the original");
    EXPECT_EQ(read_file(tmp / "r.txt"), "replacement");

    // A later replace of the same name recovers and leaves only the new copy.
    port->plug();
    port->clear_faults();
    auto again = upload(tmp / "r.txt", true, 13);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(device_names(), std::vector<std::string>{"r.txt"});
    EXPECT_EQ(content_of("r.txt"), "replacement");
  }
}

TEST_F(UploadTest, FailedUploadIsRetriedOnlyIntoAFolderFoundAgain) {
  write_file(tmp / "a.txt", "abc");
  // Into the root: no retry.
  fault({{"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 1}, {"kind", "Io"}, {"detail", "pipe stall"}});
  auto root = upload(tmp / "a.txt");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().display(),
            "MTP upload error: I/O error: pipe stall (phase: data phase, parent: storage root, storage: 65537)");
  EXPECT_EQ(port->count_requests("send_object"), 1u);
  EXPECT_TRUE(device_names().empty());  // the half-created Object was deleted

  // Into a folder found again under another handle (the first of that name): one retry.
  port->clear_faults();
  port->clear_requests();
  const auto first = add_folder("dest");
  const auto second = add_folder("dest");
  fault({{"fault", "upload_fail"}, {"kind", "StaleHandle"}, {"call", 1}});
  auto retried = upload(tmp / "a.txt", false, 1, second);
  ASSERT_TRUE(retried) << retried.error().display();
  EXPECT_EQ(port->object(static_cast<std::uint32_t>(retried->handle))->parent, first);
  EXPECT_EQ(port->count_requests("send_object"), 2u);

  // Into the first folder itself: found again under the same handle, so no retry.
  port->clear_requests();
  fault({{"fault", "upload_fail"}, {"kind", "StaleHandle"}, {"call", 1}});
  write_file(tmp / "b.txt", "abc");
  auto same = upload(tmp / "b.txt", false, 1, first);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().display(), fmt::format("MTP upload error: stale object handle (device re-keyed it; re-list "
                                                "and retry) (phase: create-object phase, parent: {}, "
                                                "storage: 65537)",
                                                first));
  EXPECT_EQ(port->count_requests("send_object"), 1u);
}

// The user uploads up.bin into P; while the device holds a request of it, another tab
// deletes P, makes it again and uploads its own up.bin there. Whichever request P's
// removal catches (the send, or the rename from the scratch name), the upload fails and
// sends nothing under the final name: the new P keeps one up.bin, the other tab's.
TEST_F(UploadTest, AFolderRemovedAndMadeAgainMidUploadKeepsOneObjectPerName) {
  struct Row {
    const char* label;
    const char* hang_op;
    std::string error;  // {} = the new P's handle
  };
  const Row rows[] = {
      {"removed before the send", "send_object",
       "MTP upload error: not found (phase: create-object phase, parent: {old}, storage: 65537)"},
      {"removed before the rename", "rename_object",
       "MTP upload error: the copy of up.bin could not take its name: it, or the folder it was sent to, was removed "
       "from the Device while the Upload ran, so nothing was saved under that name"},
  };
  write_file(tmp / "up.bin", std::string(200000, 'u'));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto p = add_folder("P");
    fault({{"fault", "hang"}, {"op", row.hang_op}});
    Device d = open();
    Result<UploadedObject> r = UploadedObject{};
    std::thread t([&] { r = upload_file(d, storage, p, tmp / "up.bin", false, std::nullopt, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    Device other = open();
    ASSERT_TRUE(other.core().run([&](mtp::Session& s) { return s.delete_object(p); }));
    const auto again = add_folder("P");
    add_file("up.bin", "the other tab's", again);
    port->release_stalls();
    t.join();

    ASSERT_FALSE(r) << "answered success";
    EXPECT_EQ(r.error().display(), fmt::format(fmt::runtime(row.error), fmt::arg("old", p)));
    EXPECT_EQ(device_names(again), std::vector<std::string>{"up.bin"});
    EXPECT_EQ(device_text("P/up.bin"), "the other tab's");
    EXPECT_EQ(port->count_requests("send_object"), 1u);
  }
}

// A device that answers the copy's rename as if the copy were gone while it still stands
// where it was sent: the copy is named once more, and when the device refuses again the
// user is told so, not that anything was removed; nothing is left under either name.
TEST_F(UploadTest, ARenameAnsweredNotFoundWhileTheCopyIsThere) {
  struct Row {
    const char* label;
    nlohmann::json fault;
    std::string error;  // empty: success
  };
  const Row rows[] = {
      {"not found once", {{"fault", "error"}, {"op", "rename_object"}, {"kind", "NotFound"}, {"call", 1}}, ""},
      {"stale handle once", {{"fault", "error"}, {"op", "rename_object"}, {"kind", "StaleHandle"}, {"call", 1}}, ""},
      {"not found every time",
       {{"fault", "error"}, {"op", "rename_object"}, {"kind", "NotFound"}, {"from_call", 1}},
       "MTP upload error: the Device refused to give the copy of a.txt its name (not found), so nothing was saved "
       "under that name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto folder = add_folder("F");
    write_file(tmp / "a.txt", "the contents");
    fault(row.fault);
    auto r = upload(tmp / "a.txt", false, 12, folder);
    if (row.error.empty()) {
      if (!r) {
        ADD_FAILURE() << r.error().display();
        continue;
      }
      EXPECT_EQ(device_names(folder), std::vector<std::string>{"a.txt"});
      EXPECT_EQ(device_text("F/a.txt"), "the contents");
      EXPECT_EQ(port->count_requests("rename_object"), 2u);
    } else if (r) {
      ADD_FAILURE() << "answered success";
    } else {
      EXPECT_EQ(r.error().display(), row.error);
      EXPECT_TRUE(device_names(folder).empty());
    }
    EXPECT_EQ(port->count_requests("send_object"), 1u);
  }
}

}  // namespace
}  // namespace porvale::engine

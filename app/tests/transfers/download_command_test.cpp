/*
 * Drives the download command against the simulated device and checks the answer, the files left
 * in the temporary folder, the events and the state of the object on the device. Faults are set
 * before a transfer starts and often aim at the second whole read, which is the checksum's, since
 * the first one makes the copy. Tests that stop or disturb a transfer start it in the background,
 * wait until a read hangs, act, and then release the read. Where events are counted, settle()
 * comes first so that the forwarding tasks have emitted what they had.
 */
#include <gtest/gtest.h>

#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::error_of;
using testing::names_in;
using testing::read_file;
using testing::TransferTest;
using testing::write_file;
namespace fs = std::filesystem;

class DownloadCommand : public TransferTest {
 protected:
  // The transfer id is fixed at 11, which the progress test expects to find in its events.
  shell::Json record(std::uint32_t handle, const fs::path& to, bool verify = false, bool overwrite = false,
              bool delete_source = false) {
    return shell::Json{{"storage_id", storage},       {"object_handle", handle},  {"local_path", to.string()},
                {"transfer_id", 11},           {"delete_source", delete_source},
                {"verify_checksum", verify},   {"overwrite", overwrite}};
  }
};

TEST_F(DownloadCommand, WithoutASessionNothingStarts) {
  const auto h = add_file("a.txt", "hello");
  EXPECT_EQ(error_of(transfer("download", record(h, tmp / "a.txt"))), "No device connected");
  // Ending the application first means that a late progress event would be recorded before the
  // check for none.
  settle();
  EXPECT_TRUE(events("transfer:progress").empty());
  EXPECT_FALSE(fs::exists(tmp / "a.txt"));
}

TEST_F(DownloadCommand, AnUnreadableRecordIsRejectedInTheDispatchersWording) {
  // The session is open, so the errors below come from reading the record and not from the lack of
  // a device.
  connect();
  EXPECT_EQ(error_of(transfer("download", shell::Json{{"storage_id", 1}})),
            "invalid args `args` for command `download`: missing field `object_handle`");
  EXPECT_EQ(error_of(transfer("download", shell::Json(3))),
            "invalid args `args` for command `download`: invalid type: integer `3`, expected struct DownloadArgs");
}

TEST_F(DownloadCommand, ChoosesTheLocalNameAndAnswersThePathWritten) {
  connect();
  const auto h = add_file("a.txt", "new");
  struct Case {
    const char* label;
    bool overwrite;
    fs::path written;
  };
  write_file(tmp / "a.txt", "old");
  // The cases build on each other's files and must keep this order. The first finds "a.txt" taken
  // and writes "a 2.txt", the second finds both taken and writes "a 3.txt", and the third replaces
  // the "old" text of "a.txt".
  const Case cases[] = {
      {"fresh_name_beside_a_taken_one", false, tmp / "a 2.txt"},
      {"next_free_number", false, tmp / "a 3.txt"},
      {"overwrite_replaces", true, tmp / "a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = transfer("download", record(h, tmp / "a.txt", /*verify=*/true, c.overwrite));
    ASSERT_TRUE(r && *r) << error_of(r);
    // The byte count is the length of "new", and the path is the one chosen, which may differ from
    // the one asked for.
    EXPECT_EQ((*r)->dump(), shell::Json({{"bytes", 3}, {"local_path", c.written.string()}}).dump());
    EXPECT_EQ(read_file(c.written), "new");
  }
  // The full listing also shows that no partial file stays behind.
  EXPECT_EQ(names_in(tmp), (std::vector<std::string>{"a 2.txt", "a 3.txt", "a.txt"}));
  EXPECT_EQ(active->size(), 0u);
}

TEST_F(DownloadCommand, ABadLocalPathIsRefusedBeforeAnythingIsWritten) {
  connect();
  const auto h = add_file("a.txt", "x");
  // Joining paths does not resolve "..", so it reaches the command as written. The path would end
  // up inside the temporary folder, yet it is refused for the component itself.
  const std::string climbing = (tmp / "x" / ".." / "a.txt").string();
  EXPECT_EQ(error_of(transfer("download", record(h, "a.txt"))), "Invalid path: local path must be absolute: a.txt");
  EXPECT_EQ(error_of(transfer("download", record(h, climbing))),
            "Invalid path: local path must not climb out of its directory: " + climbing);
  EXPECT_EQ(active->size(), 0u);
  // No read was requested, so the refusal came before the object's data was touched.
  EXPECT_EQ(port->count_requests("read_whole"), 0u);
  settle();
  EXPECT_TRUE(events("transfer:progress").empty());
}

TEST_F(DownloadCommand, AFailedCheckDeletesTheCopyAndKeepsAnOverwrittenFile) {
  connect();
  const auto h = add_file("doc.txt", "device text");
  // The copy reads well, the check's read does not.
  const shell::Json corrupt_check = {{"fault", "corrupt"}, {"from", 0}, {"length", 1}, {"call", 2}};
  fault(corrupt_check);
  const std::string suffix = ". The corrupt download was deleted; the file on the Device is untouched.";

  EXPECT_EQ(error_of(transfer("download", record(h, tmp / "doc.txt", true))), "Checksum mismatch" + suffix);
  EXPECT_TRUE(names_in(tmp).empty());

  write_file(tmp / "doc.txt", "mine");
  fault(corrupt_check);
  EXPECT_EQ(error_of(transfer("download", record(h, tmp / "doc.txt", true, /*overwrite=*/true))),
            "Checksum mismatch" + suffix);
  // With overwrite, a failed check costs only the new copy: the earlier "mine" is still there, and
  // the listing below holds nothing beside it.
  EXPECT_EQ(read_file(tmp / "doc.txt"), "mine");
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{"doc.txt"});

  // Without verification no digest is computed, so no check can fail.
  port->clear_requests();
  auto r = transfer("download", record(h, tmp / "doc.txt", false, true));
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ(port->count_requests("read_whole"), 1u);
}

// A check that could not finish never found the copy corrupt, and says so.
TEST_F(DownloadCommand, ACheckCutShortIsNotCalledCorrupt) {
  struct Row {
    const char* label;
    shell::Json fault;
    std::string error;
  };
  const std::string suffix = ". The download could not be checked, so it was deleted; the file on the Device is untouched.";
  // Both faults hit the second whole read, when the copy is complete. One read is refused, the
  // other breaks off at byte 2, and the answer names the device's error instead of a mismatch.
  const Row rows[] = {
      {"the check's read fails", {{"fault", "error"}, {"op", "read_whole"}, {"kind", "Busy"}, {"call", 2}},
       "MTP error: device busy" + suffix},
      {"unplugged during the check", {{"fault", "disconnect"}, {"op", "read_whole"}, {"call", 2}, {"at_byte", 2}},
       "MTP error: device disconnected" + suffix},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row starts with a plugged device and a new session, since a row may unplug it.
    port->plug();
    connect();
    const auto h = add_file("doc.txt", "device text");
    fault(row.fault);
    EXPECT_EQ(error_of(transfer("download", record(h, tmp / "doc.txt", true))), row.error);
    EXPECT_TRUE(names_in(tmp).empty());
    // Keeps this row's fault from reaching the next one.
    port->clear_faults();
  }
}

TEST_F(DownloadCommand, StoppingWhileDataMovesLeavesNoFile) {
  connect();
  const auto h = add_file("a.txt", "hello");
  fault({{"fault", "hang"}, {"op", "read_whole"}});
  auto running = start("download", record(h, tmp / "a.txt", true));
  // The stop must fall while the copy's read is under way; without this wait it could come before
  // the transfer has started.
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  EXPECT_EQ(active->size(), 1u);
  // The stop is requested before the read is released, otherwise the transfer could finish first
  // and answer success.
  cancel_all();
  port->release_stalls();
  EXPECT_EQ(error_of(running.get()), "Transfer cancelled");
  EXPECT_TRUE(names_in(tmp).empty());
  EXPECT_EQ(active->size(), 0u);
  EXPECT_EQ(logger->count("the user asked to stop 1 running Transfer(s)"), 1u);

  // The next transfer runs on a fresh token.
  auto again = transfer("download", record(h, tmp / "a.txt"));
  ASSERT_TRUE(again && *again) << error_of(again);
}

TEST_F(DownloadCommand, StoppingDuringTheCheckKeepsTheFinishedFile) {
  connect();
  const auto h = add_file("a.txt", "hello");
  // The hang is on the check's read, so the stop finds the copy already complete at its final
  // name. It is therefore kept, unlike in a stop during the first read.
  fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", 2}});
  auto running = start("download", record(h, tmp / "a.txt", true));
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  cancel_all();
  port->release_stalls();
  EXPECT_EQ(error_of(running.get()), "Transfer cancelled. The download had already finished and was left in place.");
  EXPECT_EQ(read_file(tmp / "a.txt"), "hello");
}

TEST_F(DownloadCommand, StoppingTheCheckOfAnOverwriteKeepsTheEarlierFile) {
  connect();
  const auto h = add_file("a.txt", "hello");
  write_file(tmp / "a.txt", "mine");
  // Here too the stop falls in the check, but the target held "mine" before. An unchecked copy
  // does not replace it, so the new data is given up and the earlier file stays.
  fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", 2}});
  auto running = start("download", record(h, tmp / "a.txt", true, /*overwrite=*/true));
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  cancel_all();
  port->release_stalls();
  EXPECT_EQ(error_of(running.get()),
            "Transfer cancelled. The download had already finished but was not checked, so the existing file was kept.");
  EXPECT_EQ(read_file(tmp / "a.txt"), "mine");
  // The new copy is not left beside the old file under another name.
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{"a.txt"});
}

TEST_F(DownloadCommand, ProgressEventsArePacedAndCarryTheTransferId) {
  connect();
  // Eight windows of 8 MiB cover 64 MiB, and the extra byte needs a ninth. At 50 ms each the reads
  // take at least 450 ms, long enough for the pacing to show.
  constexpr std::uint64_t kSize = (64ull << 20) + 1;  // read in 8 MiB windows
  const auto h = add_seeded("big.bin", kSize);
  fault({{"fault", "latency"}, {"op", "read_partial"}, {"ms", 50}});
  auto r = transfer("download", record(h, tmp / "big.bin"));
  ASSERT_TRUE(r && *r) << error_of(r);
  settle();
  const auto progress = events("transfer:progress");
  // The count is taken after settle(), when no more events can follow.
  ASSERT_EQ(progress.size(), 5u);  // one per 100 ms of nine 50 ms windows, and the final one
  std::uint64_t last_ms = 0;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(progress[i].payload["transfer_id"], 11);
    EXPECT_EQ(progress[i].payload["filename"], "big.bin");
    EXPECT_EQ(progress[i].payload["total_bytes"], kSize);
    const auto ms = progress[i].payload["elapsed_ms"].get<std::uint64_t>();
    // Only the gaps between inner events are held to the pace, here those before indexes 1 to 3.
    // The first has no predecessor, and the final one may follow sooner.
    if (i > 0 && i + 1 < progress.size()) {
      EXPECT_GE(ms - last_ms, 100u);
    }
    last_ms = ms;
  }
  EXPECT_EQ(progress.back().payload["bytes_transferred"], kSize);
}

TEST_F(DownloadCommand, AMoveDeletesTheObjectOnlyAfterItsChecks) {
  connect();
  const auto kept = add_file("kept.txt", "stay");
  const auto moved = add_file("moved.txt", "go");
  // The fault is tied to one object and starts with its second read, so the copy of kept.txt is
  // good and its check is not, while moved.txt is unaffected.
  fault({{"fault", "corrupt"}, {"object", "/Internal storage/kept.txt"}, {"from", 0}, {"from_call", 2}});

  // A failed check leaves both copies and says where the local one is.
  EXPECT_EQ(error_of(transfer("download", record(kept, tmp / "kept.txt", true, false, true))),
            "Checksum mismatch. The Object stays on the Device; the copy, which did not match it, was kept at " +
                (tmp / "kept.txt").string() + ".");
  // Only the check's read was altered, so the local copy holds the right text although it was
  // reported as not matching.
  EXPECT_EQ(read_file(tmp / "kept.txt"), "stay");
  EXPECT_EQ(device_text("kept.txt"), "stay");

  auto r = transfer("download", record(moved, tmp / "moved.txt", true, false, true));
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ((*r)->dump(), shell::Json({{"bytes", 2}, {"local_path", (tmp / "moved.txt").string()}}).dump());
  EXPECT_EQ(read_file(tmp / "moved.txt"), "go");
  // Once the check has passed, the object is expected to be gone from the device.
  EXPECT_EQ(device_text("moved.txt"), "<gone>");
}

// The chosen folder renamed while the Object is read: a move answers failure and keeps
// the Object, since the copy is not where it was asked to go.
TEST_F(DownloadCommand, AMoveIntoAFolderRenamedMidwayKeepsTheObject) {
  connect();
  fs::create_directories(tmp / "into");
  const auto h = add_file("moved.txt", "go");
  // The stalled read holds the transfer open, so the rename below falls between its start and the
  // saving of the file.
  fault({{"fault", "hang"}, {"op", "read_whole"}});
  auto running = start("download", record(h, tmp / "into" / "moved.txt", false, false, true));
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  fs::rename(tmp / "into", tmp / "renamed");
  port->release_stalls();
  EXPECT_EQ(error_of(running.get()),
            (tmp / "into").string() + " was moved or renamed while the Download ran, so nothing more is saved there. "
            "The Object stays on the Device and the copy was removed.");
  EXPECT_EQ(device_text("moved.txt"), "go");
  // The copy is looked for under the folder's new name, where a file written through the moved
  // folder would turn up.
  EXPECT_TRUE(names_in(tmp / "renamed").empty());
}

TEST_F(DownloadCommand, ATransportFailureEndsTheSession) {
  connect();
  const auto h = add_file("a.txt", "hello");
  fault({{"fault", "error"}, {"op", "read_whole"}, {"kind", "Disconnected"}});
  // Beyond failing the transfer, a lost connection must empty the session slot and tell the page.
  // The wait below allows for an event that comes after the answer.
  EXPECT_EQ(error_of(transfer("download", record(h, tmp / "a.txt"))), "MTP error: device disconnected");
  EXPECT_FALSE(connected());
  EXPECT_TRUE(shell->wait_for_event("device:disconnected"));
  EXPECT_TRUE(names_in(tmp).empty());
}

}  // namespace
}  // namespace porvale::app::transfers

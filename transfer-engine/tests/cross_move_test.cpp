/*
 * Runs cross_move_file against a simulated device in both directions and checks what is left on
 * each side. A move is a copy, a check and then the removal of the source, so the tests inject a
 * fault at one of these steps and look at the error, the remains text, the local files and the
 * Objects. Tests that must act in the middle of a move run it on a second thread, hang a chosen
 * request, wait until it stalls, and then look or interfere before releasing it. The rule behind
 * them is that the source goes last.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/engine/cross_move.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::names_in;
using testing::read_file;
using testing::SimTest;
using testing::text_of;
using testing::write_file;
namespace fs = std::filesystem;

// Builds the arguments for each direction on the fixture's storage. Overwrite and remains keep
// their defaults, so a test that needs them sets them itself.
class CrossMoveTest : public SimTest {
 protected:
  CrossMoveArgs to_computer(std::uint32_t handle, const fs::path& path, bool verify = false) const {
    CrossMoveArgs a;
    a.direction = Direction::Download;
    a.storage_id = storage;
    a.handle = handle;
    a.local_path = path;
    a.verify = verify;
    a.transfer_id = 4;
    return a;
  }
  // No handle is set: the Object does not exist until the upload creates it.
  CrossMoveArgs to_device(const fs::path& path, bool verify = false) const {
    CrossMoveArgs a;
    a.direction = Direction::Upload;
    a.storage_id = storage;
    a.local_path = path;
    a.verify = verify;
    a.transfer_id = 4;
    return a;
  }
};

TEST_F(CrossMoveTest, RefusalsTouchNothing) {
  const auto h = add_file("a.txt", "x");
  auto move = to_computer(h, tmp / "a.txt");
  move.direction = Direction::Move;
  auto no_handle = to_computer(h, tmp / "a.txt");
  no_handle.handle.reset();
  const std::pair<CrossMoveArgs, std::string> rows[] = {
      {move, "Invalid path: Move is not a standalone direction; use Upload or Download"},
      {no_handle, "Invalid path: Download move requires an object handle"},
  };
  Device d = open();
  // Drops what was recorded so far, so the check below counts just what the refused moves send.
  port->clear_requests();
  for (const auto& [args, error] : rows) {
    SCOPED_TRACE(error);
    auto r = cross_move_file(d, args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), error);
  }
  EXPECT_TRUE(port->requests().empty());
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST_F(CrossMoveTest, ToTheComputerDeletesTheObjectOnlyOnceTheCopyIsInPlace) {
  const auto h = add_file("a.txt", "device bytes");
  // Hanging the delete freezes the move at its last step, where the copy must already stand under
  // its final name.
  fault({{"fault", "hang"}, {"op", "delete_object"}});
  Device d = open();
  // Starts as a success with no bytes, so the byte count checked below must come from the move.
  Result<MovedFile> r = MovedFile{};
  std::thread t([&] { r = cross_move_file(d, to_computer(h, tmp / "a.txt")); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  EXPECT_EQ(read_file(tmp / "a.txt"), "device bytes");  // complete and in place before the delete
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"a.txt"});
  port->release_stalls();
  t.join();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->bytes, 12u);
  EXPECT_EQ(r->local_path, tmp / "a.txt");
  EXPECT_FALSE(port->object(h).has_value());
  // A second whole read would be the digest's, which rereads the Object.
  EXPECT_EQ(port->count_requests("read_whole"), 1u);  // no digest without verify
}

TEST_F(CrossMoveTest, ToTheComputerUnderAFreshNameOrReplacing) {
  const auto h = add_file("a.txt", "device bytes");
  write_file(tmp / "a.txt", "mine");
  Device d = open();
  auto r = cross_move_file(d, to_computer(h, tmp / "a.txt", true));
  ASSERT_TRUE(r) << r.error().display();
  // Without overwrite a taken name is left alone and the copy gets a numbered one.
  EXPECT_EQ(r->local_path, tmp / "a 2.txt");
  EXPECT_EQ(read_file(tmp / "a.txt"), "mine");
  EXPECT_EQ(read_file(tmp / "a 2.txt"), "device bytes");

  const auto h2 = add_file("b.txt", "newer");
  write_file(tmp / "b.txt", "older");
  auto args = to_computer(h2, tmp / "b.txt", true);
  args.overwrite = true;
  auto replaced = cross_move_file(d, args);
  ASSERT_TRUE(replaced) << replaced.error().display();
  EXPECT_EQ(read_file(tmp / "b.txt"), "newer");
  EXPECT_FALSE(port->object(h2).has_value());
}

// Whatever fails on the way, the Object stays on the device, and a file that stood at the
// path is never lost; a complete copy that fails a check stays where it replaces nothing,
// and the failure says what was kept where ({} is the local path).
TEST_F(CrossMoveTest, ToTheComputerFailuresKeepBothSides) {
  // One fault and what it must leave behind. Each row is used twice, with the path free and with a
  // file already there, which is why it holds two remains texts; an empty one means that nothing
  // is reported.
  struct Row {
    const char* label;
    nlohmann::json fault;
    bool verify;
    std::string error;
    bool copy_kept;  // when nothing stood at the path
    std::string remains_fresh;
    std::string remains_replacing;
  };
  // When replacing, a copy that fails its check is removed and the old file stays.
  const std::string removed = "The Object stays on the Device and the copy was removed; the file already at {} is untouched.";
  // The first whole read is the copy and the second is the digest. A fault with call 2 therefore
  // leaves a good copy on disk and spoils just the check, which is why that copy still reads
  // "device bytes" afterwards.
  const Row rows[] = {
      {"storage lookup fails", {{"fault", "error"}, {"op", "storage"}, {"kind", "Disconnected"}}, false,
       "MTP error: device disconnected", false, "", ""},
      {"disconnect during the copy", {{"fault", "disconnect"}, {"op", "read_whole"}, {"at_byte", 3}}, false,
       "MTP error: device disconnected", false, "", ""},
      {"digests differ", {{"fault", "corrupt"}, {"op", "read_whole"}, {"call", 2}, {"from", 0}, {"length", 1}}, true,
       "Checksum mismatch", true, "The Object stays on the Device; the copy, which did not match it, was kept at {}.",
       removed},
      {"disconnect during the digest", {{"fault", "disconnect"}, {"op", "read_whole"}, {"call", 2}, {"at_byte", 1}},
       true, "MTP error: device disconnected", true,
       "The Object stays on the Device; the copy, which could not be checked, was kept at {}.", removed},
      {"delete refused", {{"fault", "error"}, {"op", "delete_object"}, {"kind", "AccessDenied"}}, true,
       "MTP error: access denied", true,
       "The copy at {} is complete, but the Object could not be deleted and stays on the Device too.",
       "The copy at {} is complete, but the Object could not be deleted and stays on the Device too."},
  };
  for (bool existing : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(fmt::format("{}{}", row.label, existing ? ", replacing a file" : ""));
      // A new simulated device for each run, so that no fault, cut connection or Object carries
      // over from the row before.
      port = std::make_shared<sim::SimPort>(clock);
      storage = *port->add_storage({});
      const auto h = add_file("a.txt", "device bytes");
      fs::remove_all(tmp.path());
      fs::create_directories(tmp.path());
      if (existing) write_file(tmp / "a.txt", "mine");
      fault(row.fault);
      Device d = open();
      auto args = to_computer(h, tmp / "a.txt", row.verify);
      // Set in both passes; where no file stands at the path it has nothing to replace.
      args.overwrite = true;
      // Stale text on purpose: the move must clear it even in rows that report nothing.
      std::string remains = "left from before";
      args.remains = &remains;
      auto r = cross_move_file(d, args);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), row.error);
      EXPECT_EQ(remains, fmt::format(fmt::runtime(existing ? row.remains_replacing : row.remains_fresh),
                                     (tmp / "a.txt").string()));
      // Some rows cut the connection, so the port is plugged in again before the Object is read
      // back.
      port->plug();
      EXPECT_EQ(device_text(h), "device bytes");
      // The one failure that comes after the copy passed its check and took its place. The old
      // file is then already replaced, so "device bytes" is expected in both passes.
      const bool delete_refused = std::string(row.label) == "delete refused";
      if (existing && !delete_refused) {
        EXPECT_EQ(read_file(tmp / "a.txt"), "mine");
      } else if (row.copy_kept || delete_refused) {
        EXPECT_EQ(read_file(tmp / "a.txt"), "device bytes");
      } else {
        EXPECT_FALSE(fs::exists(tmp / "a.txt"));
      }
      // At most a.txt itself may be there, whichever copy it is.
      EXPECT_LE(names_in(tmp.path()).size(), 1u);  // no staged leftovers
    }
  }
}

// Under a fresh name the kept copy is named where it really is.
TEST_F(CrossMoveTest, ToTheComputerAKeptCopyIsNamedByItsOwnPath) {
  const auto h = add_file("a.txt", "device bytes");
  write_file(tmp / "a.txt", "mine");
  // Corrupts the digest's read, not the copy's, so the file on disk is right although the digests
  // differ.
  fault({{"fault", "corrupt"}, {"op", "read_whole"}, {"call", 2}, {"from", 0}, {"length", 1}});
  Device d = open();
  std::string remains;
  auto args = to_computer(h, tmp / "a.txt", true);
  args.remains = &remains;
  auto r = cross_move_file(d, args);
  ASSERT_FALSE(r);
  // The text must name "a 2.txt", where the copy went, and not the path that was asked for, which
  // still holds the user's own file.
  EXPECT_EQ(remains, fmt::format("The Object stays on the Device; the copy, which did not match it, was kept at {}.",
                                 (tmp / "a 2.txt").string()));
  EXPECT_EQ(read_file(tmp / "a.txt"), "mine");
  EXPECT_EQ(read_file(tmp / "a 2.txt"), "device bytes");
}

TEST_F(CrossMoveTest, ToTheDeviceRemovesTheLocalFileAfterTheCheck) {
  write_file(tmp / "up.txt", "local bytes");
  Device d = open();
  auto r = cross_move_file(d, to_device(tmp / "up.txt", true));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->bytes, 11u);
  EXPECT_FALSE(fs::exists(tmp / "up.txt"));
  // The Object takes its name from the local file and lands in the storage root.
  EXPECT_EQ(text_of(*port->content(port->find(storage, "up.txt")->handle)), "local bytes");
}

TEST_F(CrossMoveTest, ToTheDeviceFailuresKeepTheLocalFile) {
  // One fault on the way to the device. The local file must survive all of them; object_left says
  // whether an Object, whole or half-sent, is still on the device afterwards.
  struct Row {
    const char* label;
    nlohmann::json fault;
    std::string error;
    bool object_left;
    std::string remains;  // {} is the local path
  };
  // An upload does no whole read of its own, so that fault needs no call number: it hits the
  // digest. The object_info fault hits the size lookup that comes before any digest, so there the
  // check ends without comparing bytes.
  const Row rows[] = {
      {"disconnect during the upload", {{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 2}},
       // the half-sent Object cannot be deleted over a cut connection
       "MTP upload error: device disconnected (phase: data phase, parent: storage root, storage: 65537)", true, ""},
      {"upload refused", {{"fault", "upload_fail"}, {"kind", "StorageFull"}},
       "MTP upload error: storage full (phase: create-object phase, parent: storage root, storage: 65537)", false, ""},
      {"new Object reads back different", {{"fault", "corrupt"}, {"op", "read_whole"}, {"from", 0}, {"length", 1}},
       "Checksum mismatch", true, "Your file stays at {}; the copy on the Device, up.txt, did not match it and was kept."},
      {"check cannot read the new Object", {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}},
       "MTP error: device busy", true,
       "Your file stays at {}; the copy on the Device, up.txt, could not be checked and was kept."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    // The first storage of a new port must get the id 65537 that the expected upload errors spell
    // out.
    storage = *port->add_storage({});
    write_file(tmp / "up.txt", "local bytes");
    fault(row.fault);
    Device d = open();
    // As in the other direction, old text must not survive a failure that has nothing to report.
    std::string remains = "left from before";
    auto args = to_device(tmp / "up.txt", true);
    args.remains = &remains;
    auto r = cross_move_file(d, args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(remains, fmt::format(fmt::runtime(row.remains), (tmp / "up.txt").string()));
    EXPECT_EQ(read_file(tmp / "up.txt"), "local bytes");
    port->plug();
    // The storage starts empty, so the count is the uploaded Object or nothing.
    EXPECT_EQ(device_names().size(), row.object_left ? 1u : 0u);
  }
}

TEST_F(CrossMoveTest, ToTheDeviceCancelDuringTheDigestKeepsTheLocalFile) {
  write_file(tmp / "up.txt", "local bytes");
  // The first whole read belongs to the digest, so the upload is complete when the move stalls
  // here.
  fault({{"fault", "hang"}, {"op", "read_whole"}});
  Device d = open();
  Result<MovedFile> r = MovedFile{};
  std::thread t([&] { r = cross_move_file(d, to_device(tmp / "up.txt", true)); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  // Cancel before the release: the other way round the digest could finish first and the move
  // succeed.
  d.cancel().cancel();
  port->release_stalls();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Transfer cancelled");
  EXPECT_TRUE(fs::exists(tmp / "up.txt"));
  // Cancelling the check does not take back the upload, so both sides hold the file.
  EXPECT_EQ(device_names(), std::vector<std::string>{"up.txt"});
}

TEST_F(CrossMoveTest, ToTheDeviceLocalFileThatCannotBeRemoved) {
  write_file(tmp / "up.txt", "local bytes");
  // The size lookup is made even without verify, which gives this test a point between the upload
  // and the removal.
  fault({{"fault", "hang"}, {"op", "object_info"}});  // the check's request
  Device d = open();
  Result<MovedFile> r = MovedFile{};
  std::thread t([&] { r = cross_move_file(d, to_device(tmp / "up.txt")); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  fs::rename(tmp / "up.txt", tmp / "elsewhere.txt");  // gone from its path by the time of removal
  port->release_stalls();
  t.join();
  ASSERT_FALSE(r);
  // A source that is missing when it should be removed is reported as an error, although the copy
  // arrived whole.
  EXPECT_TRUE(r.error().is<EngineError::Io>());
  EXPECT_EQ(device_names(), std::vector<std::string>{"up.txt"});
  EXPECT_EQ(read_file(tmp / "elsewhere.txt"), "local bytes");
}

// The local file is deleted only while it is still the file that was sent: grown, replaced
// by another file or rewritten (a new modification time) while its copy was on the way or
// being checked, it stays, and the failure says so.
TEST_F(CrossMoveTest, ToTheDeviceKeepsALocalFileThatChangedMeanwhile) {
  // A change made to the local file after its bytes were sent, and what must be found there at the
  // end.
  struct Row {
    const char* label;
    bool verify;
    std::function<void(const fs::path&)> change;
    std::string error;  // {} is the local path
    std::string left;   // the local file afterwards
  };
  const std::string changed = "{} changed while it was being moved";
  // The first three rows skip the digests, so the change has to be noticed just before the
  // removal. The last one fails earlier, in the check: the digests differ, and since the file now
  // has 12 bytes instead of 11 the error blames the local change and not the copy.
  const Row rows[] = {
      {"grew", false, [](const fs::path& p) { std::ofstream(p, std::ios::app) << " and more"; }, changed,
       "local bytes and more"},
      {"replaced by a file of the same size", false,
       [](const fs::path& p) {
         // Also 11 bytes long, so the size alone cannot show that this is another file.
         write_file(p.parent_path() / "other", "LOCAL BYTES");
         fs::rename(p.parent_path() / "other", p);
       },
       changed, "LOCAL BYTES"},
      {"rewritten in place", false,
       [](const fs::path& p) {
         // Opening for input as well keeps the content from being truncated, so one byte changes
         // and the size stays 11.
         std::ofstream(p, std::ios::binary | std::ios::in) << "L";
         // Leaves the access time alone and sets a fixed modification time, so the rewrite shows
         // even if it falls within the timestamp's resolution.
         const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       changed, "Local bytes"},
      // The computer's change, not a copy the Device got wrong.
      {"grew, with digests", true, [](const fs::path& p) { std::ofstream(p, std::ios::app) << "!"; },
       "IO error: {} changed while the Upload was sending or checking it (it was 11 bytes when sent and is 12 bytes "
       "now)",
       "local bytes!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    // A new logger for each row, so the warning counted below belongs to this row.
    logger = std::make_shared<testing::KeepingLogger>();
    const fs::path local = tmp / "up.txt";
    write_file(local, "local bytes");
    fault({{"fault", "hang"}, {"op", "object_info"}});  // the check's first request, after the upload
    Device d = open();
    std::string remains;
    Result<MovedFile> r = MovedFile{};
    std::thread t([&] {
      auto args = to_device(local, row.verify);
      args.remains = &remains;
      r = cross_move_file(d, args);
    });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    // The upload is over and the check is stalled, so the change cannot reach the Object, which
    // must still read "local bytes".
    row.change(local);
    port->release_stalls();
    t.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), fmt::format(fmt::runtime(row.error), local.string()));
    EXPECT_EQ(read_file(local), row.left);
    EXPECT_EQ(text_of(*port->content(port->find(storage, "up.txt")->handle)), "local bytes");
    // With or without digests, the text must tell the user where the file is.
    EXPECT_NE(remains.find(local.string()), std::string::npos) << remains;
    // Without digests the move itself finds the change, so its exact text and its single warning
    // are checked here.
    if (!row.verify) {
      EXPECT_EQ(remains, fmt::format("Your file was kept at {} as it is now; the copy on the Device, up.txt, holds it "
                                     "as it was sent.",
                                     local.string()));
      EXPECT_EQ(logger->count_containing(Level::Warn, "the moved file changed while it was sent, so it was kept"), 1u);
    }
  }
}

}  // namespace
}  // namespace porvale::engine

/*
 * Checks how transfers are verified by comparing SHA-256 digests of the local file and the device
 * object, against a simulated device. A failed check after a download deletes the local file,
 * while a cancelled one keeps it. The upload check starts by comparing sizes and leaves both
 * copies in place when it fails. Tests clear the request log after setup, so what remains shows
 * which reads a check made and which it avoided. Injected faults and cancellation show which
 * outcome wins when several are possible.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/engine/verify.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::names_in;
using testing::read_file;
using testing::SimTest;
using testing::write_file;
namespace fs = std::filesystem;

// 64 MiB is the largest size still read as one stream; a single byte more switches to windowed
// reads if the device supports them.
constexpr std::uint64_t kLarge = 64ull << 20;

std::string hex(const Digest& d) {
  std::string out;
  // Two digits per byte keep leading zeros, so 0x0a prints as "0a" and a 32-byte digest is 64
  // characters long.
  for (auto b : d) out += fmt::format("{:02x}", b);
  return out;
}

class VerifyTest : public SimTest {};

TEST_F(VerifyTest, LocalDigests) {
  struct Row {
    const char* text;
    const char* sha256;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The same file is rewritten for each row, so the second digest also depends on the old
    // content being replaced.
    write_file(tmp / "f", row.text);
    auto d = hash_local_file(tmp / "f");
    ASSERT_TRUE(d);
    EXPECT_EQ(hex(*d), row.sha256);
  }
  auto missing = hash_local_file(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<EngineError::Io>());
}

TEST_F(VerifyTest, DeviceDigestReadsLikeTheDownload) {
  struct Row {
    const char* label;
    std::uint64_t size;
    sim::PartialReads partial;
    bool windowed;
  };
  const Row rows[] = {
      {"64 MiB: stream", kLarge, sim::PartialReads::Bits64, false},
      {"one byte more: windows", kLarge + 1, sim::PartialReads::Bits64, true},
      {"no partial reads: stream", kLarge + 1, sim::PartialReads::None, false},
  };
  std::optional<Digest> first;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The capabilities are set before the device is opened further down, and the row's answer then
    // comes from supports_partial_download.
    port->set_capabilities({true, true, row.partial});
    const auto h = add_seeded(row.label, row.size, 3);
    port->clear_requests();
    Device d = open();
    auto s = timed_storage(d, storage);
    auto digest = hash_device_object(d, *s, h, row.size, d.supports_partial_download(), d.cancel());
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 32u);
    EXPECT_EQ(port->count_requests("read_partial") > 0, row.windowed);
    EXPECT_EQ(port->count_requests("read_whole"), row.windowed ? 0u : 1u);
  }
  // Two separate objects with the same seed and size must give equal digests, so the digest
  // depends on content and not on the handle.
  const auto a = add_seeded("a", 1000, 9), b = add_seeded("b", 1000, 9);
  Device d = open();
  auto s = timed_storage(d, storage);
  EXPECT_EQ(*hash_device_object(d, *s, a, 1000, true, d.cancel()), *hash_device_object(d, *s, b, 1000, true, d.cancel()));
}

TEST_F(VerifyTest, CancelWinsOverTheNextChunkEvenAnError) {
  const auto h = add_file("x", "abc");
  fault({{"fault", "error"}, {"op", "read_whole"}, {"kind", "Io"}, {"detail", "pipe stall"}});
  Device d = open();
  // The token is cancelled before the read while a read error is also waiting. The message shows
  // that cancellation is looked at first, so the user sees a cancelled transfer and not a stalled
  // pipe.
  d.cancel().cancel();
  auto s = timed_storage(d, storage);
  auto digest = hash_device_object(d, *s, h, 3, true, d.cancel());
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().display(), "Transfer cancelled");
}

TEST_F(VerifyTest, VerifyOffTouchesNothing) {
  const auto h = add_file("x", "abc");
  // The contents differ on purpose: any comparison would fail and delete the file.
  write_file(tmp / "x", "other");
  Device d = open();
  port->clear_requests();
  EXPECT_TRUE(verify_download_or_remove(d, storage, h, 3, tmp / "x", false));
  EXPECT_TRUE(port->requests().empty());
  EXPECT_EQ(read_file(tmp / "x"), "other");
}

TEST_F(VerifyTest, FailedChecksAfterADownloadRemoveTheFile) {
  struct Row {
    const char* label;
    std::string local;  // empty: the file is gone
    nlohmann::json fault;
    std::string error;
  };
  // The changed file has the same length as the device object, so only the digest can tell them
  // apart. The last two rows show that a check which cannot finish counts as failed, and an intact
  // local file is removed as well.
  const Row rows[] = {
      {"same bytes", "abc", nullptr, ""},
      {"changed on the computer", "abd", nullptr, "Checksum mismatch"},
      {"removed on the computer", "", nullptr, "IO error: No such file or directory"},
      {"storage lookup times out", "abc", {{"fault", "latency"}, {"op", "storage"}, {"ms", 30001}},
       "MTP error: operation timed out"},
      {"device read fails", "abc", {{"fault", "error"}, {"op", "read_whole"}, {"kind", "Disconnected"}},
       "MTP error: device disconnected"},
  };
  const auto h = add_file("x", "abc");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Faults and the local file are reset for each row, so one that was left unused cannot decide
    // the next result.
    port->clear_faults();
    if (!row.fault.is_null()) fault(row.fault);
    fs::remove(tmp / "x");
    if (!row.local.empty()) write_file(tmp / "x", row.local);
    Device d = open();
    auto r = verify_download_or_remove(d, storage, h, 3, tmp / "x", true);
    if (row.error.empty()) {
      EXPECT_TRUE(r);
      EXPECT_TRUE(fs::exists(tmp / "x"));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), row.error);
      EXPECT_FALSE(fs::exists(tmp / "x"));
    }
  }
}

TEST_F(VerifyTest, ZeroByteWindowFailsAndRemovesTheDownload) {
  // One byte over the limit forces windowed reads, which the fault below makes deliver nothing. A
  // window without progress must end in an error, as asking for the same range again might never
  // finish.
  const auto h = add_seeded("big", kLarge + 1);
  fault({{"fault", "short"}, {"deliver", 0}});
  write_file(tmp / "big", "whatever");
  Device d = open();
  auto r = verify_download_or_remove(d, storage, h, kLarge + 1, tmp / "big", true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_mtp(MtpErrorKind::InvalidData));
  EXPECT_FALSE(fs::exists(tmp / "big"));
}

TEST_F(VerifyTest, CancelledCheckKeepsTheDownload) {
  const auto h = add_file("x", "abc");
  write_file(tmp / "x", "abc");
  Device d = open();
  d.cancel().cancel();
  auto r = verify_download_or_remove(d, storage, h, 3, tmp / "x", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Transfer cancelled");
  // Cancelling proves nothing about the content, so the file stays, unlike after a failed check.
  EXPECT_TRUE(fs::exists(tmp / "x"));
}

TEST_F(VerifyTest, LocalFileMissingIsNoticedAfterTheDeviceReadForDownloadsBeforeItForUploads) {
  const auto h = add_file("x", "abc");
  Device d = open();
  port->clear_requests();
  // The device is hashed first here, so one full read happens before the missing file is noticed.
  // The upload check hashes the local file first and gives up without reading the object.
  EXPECT_FALSE(verify_against_device(d, tmp / "missing", storage, h, 3));
  EXPECT_EQ(port->count_requests("read_whole"), 1u);
  port->clear_requests();
  EXPECT_FALSE(verify_upload(d, storage, h, 3, tmp / "missing", true));
  EXPECT_EQ(port->count_requests("read_whole"), 0u);
}

TEST_F(VerifyTest, UploadCheckComparesTheSizeAlways) {
  const auto h = add_file("x", "abc");
  write_file(tmp / "x", "abc");
  Device d = open();
  port->clear_requests();
  EXPECT_TRUE(verify_upload(d, storage, h, 3, tmp / "x", false));
  // With the checksum off, only the storage lookup and the object's info are requested, and no
  // file data is read.
  EXPECT_EQ(port->requests(), (std::vector<std::string>{fmt::format("storage {}", storage), fmt::format("object_info {}", h)}));
  auto wrong = verify_upload(d, storage, h, 4, tmp / "x", false);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "Size mismatch: expected 4, got 3");
  EXPECT_TRUE(verify_upload(d, storage, h, 3, tmp / "x", true));
  // The new text is also 3 bytes long, so it passes the size check and fails on the digest.
  write_file(tmp / "x", "abd");
  auto differs = verify_upload(d, storage, h, 3, tmp / "x", true);
  ASSERT_FALSE(differs);
  EXPECT_EQ(differs.error().display(), "Checksum mismatch");
  EXPECT_TRUE(fs::exists(tmp / "x"));
  EXPECT_TRUE(port->object(h).has_value());
}

// Zero bytes is a valid size: both sides hash to the digest of empty input and match, with no
// special error.
TEST_F(VerifyTest, EmptyFileAndEmptyObjectVerify) {
  const auto h = add_file("e", "");
  write_file(tmp / "e", "");
  Device d = open();
  EXPECT_TRUE(verify_download_or_remove(d, storage, h, 0, tmp / "e", true));
  EXPECT_TRUE(verify_upload(d, storage, h, 0, tmp / "e", true));
}

TEST_F(VerifyTest, UploadCheckReadsTheLocalSideBeforeItSeesTheCancel) {
  const auto h = add_file("x", "abc");
  write_file(tmp / "x", "abc");
  Device d = open();
  d.cancel().cancel();
  port->clear_requests();
  auto up = verify_upload(d, storage, h, 3, tmp / "x", true);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().display(), "Transfer cancelled");
  // One read was started, so the local hash and the size check had passed despite the cancelled
  // token; it is the device read that notices it.
  EXPECT_EQ(port->count_requests("read_whole"), 1u);  // stopped at its first chunk
}

}  // namespace
}  // namespace porvale::engine

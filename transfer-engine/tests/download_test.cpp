/*
 * Runs downloads from a simulated device into a temporary folder and checks the bytes, the
 * folder's contents, the progress records, the port's requests and the log. Objects up to 64 MiB
 * arrive as one read_whole stream; larger ones come in 8 MiB read_partial windows where the device
 * offers partial reads. Scripted faults hang or spoil one chosen request, which stops a download
 * at a known point. Tests that cancel run the download on a second thread and keep one order: wait
 * for the stall, cancel, release, join, and only then read the result.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/sim/content.hpp"
#include "porvale/testing/name_swapper.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::names_in;
using testing::read_file;
using testing::SimTest;
using testing::write_file;

namespace fs = std::filesystem;
// The largest size still read as one stream. Tests that need windows use kLarge + 1, which makes
// nine of them: eight full ones and a ninth of a single byte.
constexpr std::uint64_t kLarge = 64ull << 20;
constexpr std::uint64_t kWindow = 8ull << 20;

class DownloadTest : public SimTest {
 protected:
  // Runs a download with a progress channel and keeps the records.
  Result<std::uint64_t> download(const Device& d, std::uint32_t handle, const fs::path& to) {
    // Nothing reads the channel while the download runs; its records are drained once the call has
    // returned. Clearing first means that a failed download shows its own records and not those of
    // an earlier call.
    auto [tx, rx] = make_channel<TransferProgress>();
    auto r = download_file(d, storage, handle, to, std::move(tx), 5);
    records.clear();
    while (auto p = rx.try_recv()) records.push_back(*p);
    return r;
  }
  // Holds the records of the latest download() call only. Tests that call download_file or
  // download_to directly do not fill it.
  std::vector<TransferProgress> records;
};

// The missing folders a and b are made on the way. The exact listing also proves that no scratch
// file is left beside the result, and an Object this small yields just the final record.
TEST_F(DownloadTest, SmallObjectIntoNewFolders) {
  const auto h = add_file("notes.txt", "hello");
  Device d = open();
  const auto to = tmp / "a" / "b" / "notes.txt";
  auto r = download(d, h, to);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 5u);
  EXPECT_EQ(read_file(to), "hello");
  EXPECT_EQ(names_in(to.parent_path()), std::vector<std::string>{"notes.txt"});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (TransferProgress{5, "notes.txt", 5, 5, 0, 0}));
  EXPECT_EQ(logger->count_containing(Level::Debug, "downloading"), 1u);
}

// An Object without bytes still produces a file, its missing parent folder and one final record.
TEST_F(DownloadTest, EmptyObject) {
  const auto h = add_file("empty", "");
  Device d = open();
  d.cancel().cancel();  // no chunk ever arrives, so the cancel is never seen
  auto r = download(d, h, tmp / "new" / "empty");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  EXPECT_TRUE(fs::exists(tmp / "new" / "empty"));
  EXPECT_EQ(fs::file_size(tmp / "new" / "empty"), 0u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes_transferred, 0u);
}

// The choice of route needs both a size above the threshold and partial reads, while the log level
// follows the size alone: the third row is one stream and still logs at Info. For 67108865 bytes
// the windows are 8 x 8388608 plus one byte, hence 9.
TEST_F(DownloadTest, StreamOrWindowsByTheSixtyFourMebibyteThreshold) {
  struct Row {
    const char* label;
    std::uint64_t size;
    sim::PartialReads partial;
    std::size_t windows;
    Level level;
  };
  const Row rows[] = {
      {"exactly 64 MiB: one stream", kLarge, sim::PartialReads::Bits64, 0, Level::Debug},
      {"one byte more: windows", kLarge + 1, sim::PartialReads::Bits64, 9, Level::Info},
      {"no partial reads: one stream", kLarge + 1, sim::PartialReads::None, 0, Level::Info},
      {"32-bit partial reads under 4 GiB: windows", kLarge + 1, sim::PartialReads::Bits32, 9, Level::Info},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port->set_capabilities({true, true, row.partial});
    const auto h = add_seeded(row.label, row.size);
    // The port's request log runs on from row to row, so it is emptied to make the counts below
    // belong to this row.
    port->clear_requests();
    Device d = open();
    const auto to = tmp / "big";
    auto r = download(d, h, to);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(fs::file_size(to), row.size);
    EXPECT_EQ(port->count_requests("read_partial"), row.windows);
    EXPECT_EQ(port->count_requests("read_whole"), row.windows ? 0u : 1u);
    const auto message = row.level == Level::Info ? "downloading a large Object" : "downloading";
    const auto events = logger->events();
    // Searched from the end, because the logger still holds the start lines of the earlier rows.
    const auto& start = *std::find_if(events.rbegin(), events.rend(), [](const LogEvent& e) {
      return e.message && e.message->starts_with("downloading");
    });
    EXPECT_EQ(start.level, row.level);
    EXPECT_EQ(*start.message, message);
    std::ifstream in(to, std::ios::binary);
    // The last byte is the one that shows the route: in the windowed rows it sits alone in the
    // ninth window, at offset 67108864, so a wrong offset or a dropped window shows here.
    in.seekg(static_cast<std::streamoff>(row.size - 1));
    EXPECT_EQ(static_cast<std::uint8_t>(in.get()), sim::seeded_byte(7, row.size - 1));
  }
}

// A window's bytes reach the file wherever the port left them: in the engine's scratch
// buffer, or in the library's own buffer handed over, even when that holds more than the
// window (the surplus is read again by the next window, at its offset).
TEST_F(DownloadTest, WindowsAreWrittenFromWhereThePortLeftThem) {
  struct Row {
    const char* label;
    bool library_windows;
    std::size_t surplus;
  };
  const Row rows[] = {
      {"read into the engine's buffer", false, 0},
      {"handed over by the library", true, 0},
      {"handed over with bytes past the window", true, 4096},
  };
  // Nine windows again, but the last one is partly filled: 3 MiB + 5 bytes, or 3145733, after
  // eight full ones.
  const std::uint64_t size = kLarge + 3 * (1u << 20) + 5;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    sim::SimCapabilities caps;
    caps.library_windows = row.library_windows;
    caps.window_surplus = row.surplus;
    port->set_capabilities(caps);
    const auto h = add_seeded(row.label, size, 11);
    port->clear_requests();
    Device d = open();
    const auto to = tmp / "windows";
    auto r = download(d, h, to);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, size);
    // A surplus must not count as progress. If it did, each window would start 4096 bytes further
    // on than the data already asked for.
    EXPECT_EQ(port->count_requests("read_partial"), 9u);
    ASSERT_EQ(fs::file_size(to), size);
    std::vector<char> got(size);
    std::ifstream(to, std::ios::binary).read(got.data(), static_cast<std::streamsize>(size));
    // Each window's first and last bytes, and those where a surplus would have gone.
    for (std::uint64_t window = 0; window < size; window += kWindow) {
      for (const std::uint64_t at : {window, window + 1, window + 4095, window + 4096, window + kWindow - 1}) {
        // In the last window, window + kWindow - 1 lies past the end of the file. The true last
        // byte is checked after the loop instead.
        if (at >= size) continue;
        EXPECT_EQ(static_cast<std::uint8_t>(got[at]), sim::seeded_byte(11, at)) << "byte " << at;
      }
    }
    EXPECT_EQ(static_cast<std::uint8_t>(got[size - 1]), sim::seeded_byte(11, size - 1));
  }
}

// Every way a download can fail leaves the file that stood at the path as it was, and
// leaves nothing of its own behind.
TEST_F(DownloadTest, FailuresKeepTheExistingFileAndLeaveNothingBehind) {
  struct Row {
    const char* label;
    nlohmann::json fault;
    std::string error;
  };
  // The first two rows deliver a wrong number of bytes without any error from the port, so only
  // the comparison with the described size of 120 finds them: 100 is too few and 120 + 3 = 123 too
  // many. The last row fails at the description, before any content is read.
  const Row rows[] = {
      {"short delivery", {{"fault", "short"}, {"deliver", 100}}, "Size mismatch: expected 120, got 100"},
      {"long delivery", {{"fault", "long"}, {"extra", 3}}, "Size mismatch: expected 120, got 123"},
      {"disconnect mid-stream", {{"fault", "disconnect"}, {"at_byte", 60}}, "MTP error: device disconnected"},
      {"read error", {{"fault", "error"}, {"op", "read_whole"}, {"kind", "Io"}, {"detail", "pipe stall"}},
       "MTP error: I/O error: pipe stall"},
      {"description fails", {{"fault", "error"}, {"op", "object_info"}, {"kind", "StaleHandle"}},
       "MTP error: stale object handle (device re-keyed it; re-list and retry)"},
  };
  const auto h = add_seeded("data.bin", 120);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The disconnect row leaves the device unplugged, so it is plugged in again before each row,
    // and the old file is written afresh for the same reason of a known start.
    port->plug();
    port->clear_faults();
    fault(row.fault);
    write_file(tmp / "data.bin", "the old file");
    Device d = open();
    auto r = download(d, h, tmp / "data.bin");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(read_file(tmp / "data.bin"), "the old file");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"data.bin"});
  }
}

TEST_F(DownloadTest, ShortDeliveryEndsWithAFinalRecordAndTheFailureLine) {
  const auto h = add_seeded("x.bin", 120);
  fault({{"fault", "short"}, {"deliver", 100}});
  Device d = open();
  auto r = download(d, h, tmp / "x.bin");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError(EngineError::SizeMismatch{120, 100}));
  ASSERT_FALSE(records.empty());
  // The last record gives what really arrived, 100 bytes, and not the expected total, so a
  // progress display ends at the true figure.
  EXPECT_EQ(records.back().bytes_transferred, 100u);
  EXPECT_EQ(records.back().total_bytes, 120u);
  // The 120s is a time budget and has nothing to do with the 120 bytes; a three-byte Object gets
  // the same budget further down. The silence is 0ns because no latency was scripted.
  EXPECT_EQ(logger->messages(Level::Info).back(),
            "the download failed after 0ns of silence, 100 of 120 bytes in, out of a 120s budget");
  EXPECT_FALSE(fs::exists(tmp / "x.bin"));
}

// The second window is held while the cancel is set, so the cancel is already there when that
// window returns. Two read_partial requests prove that no third was sent.
TEST_F(DownloadTest, CancelStopsAtTheNextWindow) {
  const auto h = add_seeded("big.bin", kLarge + 1);
  fault({{"fault", "hang"}, {"op", "read_partial"}, {"call", 2}});
  write_file(tmp / "big.bin", "keep me");
  Device d = open();
  Result<std::uint64_t> r = 0;
  std::thread t([&] { r = download_file(d, storage, h, tmp / "big.bin", std::nullopt, 1); });
  // Once one request is stalled, the first window is done and the scratch file exists, so the
  // cancel strikes in the middle of the transfer.
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  d.cancel().cancel();
  port->release_stalls();
  // The thread writes r, so r may be read only after the join.
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Transfer cancelled");
  EXPECT_EQ(port->count_requests("read_partial"), 2u);
  EXPECT_EQ(read_file(tmp / "big.bin"), "keep me");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(logger->count_containing(Level::Info, "the download failed after"), 1u);
}

// The user moved the scratch file aside and put a file of their own under its name: the
// cancelled download removes only the file it made, so theirs stays.
TEST_F(DownloadTest, ACancelledDownloadLeavesAFileThatTookItsScratchName) {
  const auto h = add_seeded("big.bin", kLarge + 1);
  fault({{"fault", "hang"}, {"op", "read_partial"}, {"call", 2}});
  Device d = open();
  Result<std::uint64_t> r = 0;
  std::thread t([&] { r = download_file(d, storage, h, tmp / "big.bin", std::nullopt, 1); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  // Nothing stands at big.bin yet, so the one name in the folder is the scratch file of the
  // running download.
  const auto names = names_in(tmp.path());
  ASSERT_EQ(names.size(), 1u);
  const fs::path scratch = tmp / names.front();
  fs::rename(scratch, tmp / "aside");
  write_file(scratch, "the user's own");
  d.cancel().cancel();
  port->release_stalls();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Transfer cancelled");
  EXPECT_EQ(read_file(scratch), "the user's own");
}

// Another program exchanges the scratch name with a file of the user's over and over while
// a cancelled download removes its scratch file: the user's file is never the one removed.
TEST(DownloadSwap, ACancelledDownloadNeverRemovesAFileSwappedUnderItsScratchName) {
  // Whether an exchange falls just between a check and the removal is a matter of timing, so the
  // race is run 16 times, each round with a new device and folder.
  constexpr int kRounds = 16;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    porvale::testing::SimDevice sim;
    testing::TempFolder tmp;
    const auto h = sim.add_seeded("big.bin", kLarge + 1);
    sim.fault({{"fault", "hang"}, {"op", "read_partial"}, {"call", 2}});
    auto d = Device::open(sim.env());
    ASSERT_TRUE(d);
    Result<std::uint64_t> r = 0;
    std::thread t([&] { r = download_file(*d, sim.storage, h, tmp / "big.bin", std::nullopt, 1); });
    ASSERT_TRUE(sim.port->wait_for_stalled(1, 5s));
    const auto names = names_in(tmp.path());
    ASSERT_EQ(names.size(), 1u);
    write_file(tmp / "mine.txt", "the user's own");
    {
      porvale::testing::NameSwapper swapper(tmp.path(), names.front(), "mine.txt");
      // Cancelling only after the first exchange makes sure the swapping is under way. The join
      // stays inside this block so that the names keep changing until the download has finished
      // its removal.
      swapper.wait_for_swaps(1);
      d->cancel().cancel();
      sim.port->release_stalls();
      t.join();
    }
    ASSERT_FALSE(r);
    bool kept = false;
    // After the exchanges the user's text may stand under either name, so every file is looked at
    // and the content decides, not the name.
    for (const auto& e : fs::directory_iterator(tmp.path())) kept = kept || read_file(e.path()) == "the user's own";
    if (!kept) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
}

// The listing uses a cloned handle on the same session. Six windows remain after the third, and
// the request log must show the listing with at least one read_partial after it; a download that
// kept the session to its end would leave none.
TEST_F(DownloadTest, BrowsingRequestsAreServedBetweenWindows) {
  const auto h = add_seeded("big.bin", kLarge + 1);
  fault({{"fault", "hang"}, {"op", "read_partial"}, {"call", 3}});
  Device d = open();
  Device browser = d.clone_handle();
  Result<std::uint64_t> r = 0;
  std::thread t([&] { r = download_file(d, storage, h, tmp / "big.bin", std::nullopt, 1); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  port->release_stalls();  // the third window goes on; a listing can get in after it
  auto listing = browser.walk_counted(storage, std::nullopt);
  t.join();
  ASSERT_TRUE(listing);
  ASSERT_TRUE(r);
  const auto reqs = port->requests();
  const auto list_at = std::find(reqs.begin(), reqs.end(), fmt::format("list {} root", storage));
  ASSERT_NE(list_at, reqs.end());
  EXPECT_NE(std::find_if(list_at, reqs.end(), [](const std::string& s) { return s.starts_with("read_partial"); }),
            reqs.end());
}

TEST_F(DownloadTest, ZeroByteWindowIsAnErrorNotTheEnd) {
  const auto h = add_seeded("big.bin", kLarge + 1);
  // 8388608 bytes is exactly one window. The first window is therefore full and the second returns
  // nothing at offset 8388608, with most of the Object still to come.
  fault({{"fault", "short"}, {"deliver", 8388608}});
  Device d = open();
  auto r = download(d, h, tmp / "big.bin");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "MTP error: invalid data: device returned 0 bytes at offset 8388608 of 67108865 (expected up to "
            "8388608); treating as a stall rather than end-of-file");
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

// The failure comes before any content is requested, as the zero read_whole count shows. The inner
// folder is there to reveal a removal or replacement of the one at the path.
TEST_F(DownloadTest, AFolderAtThePathIsAnIoErrorAndStays) {
  const auto h = add_file("photos", "x");
  fs::create_directories(tmp / "photos" / "inside");
  Device d = open();
  auto r = download(d, h, tmp / "photos");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<EngineError::Io>());
  EXPECT_TRUE(fs::is_directory(tmp / "photos" / "inside"));
  EXPECT_EQ(logger->count_containing(Level::Info, "the download failed after"), 1u);
  EXPECT_EQ(port->count_requests("read_whole"), 0u);
}

// A record goes out after a window once 100 ms have passed since the last. Nine windows of 100 ms
// give nine, plus the final one, 10. At 50 ms every second window qualifies, after 2, 4, 6 and 8,
// so 4 + 1 = 5. With no latency only the final record remains.
TEST_F(DownloadTest, ProgressIsPacedAtOneHundredMilliseconds) {
  struct Row {
    int window_ms;
    std::size_t records;  // paced ones plus the final one
  };
  for (const Row row : {Row{100, 10}, Row{50, 5}, Row{0, 1}}) {
    SCOPED_TRACE(row.window_ms);
    port->clear_faults();
    if (row.window_ms) fault({{"fault", "latency"}, {"op", "read_partial"}, {"ms", row.window_ms}});
    const auto h = add_seeded("big.bin", kLarge + 1);
    Device d = open();
    ASSERT_TRUE(download(d, h, tmp / "big.bin"));
    EXPECT_EQ(records.size(), row.records);
    EXPECT_EQ(records.back().bytes_transferred, kLarge + 1);
  }
}

// A long silence is logged at Info even when the download succeeds; 12 s is well inside the
// budget, so it is not a failure.
TEST_F(DownloadTest, SlowFirstChunkIsReportedAsAStall) {
  const auto h = add_file("slow.txt", "abc");
  fault({{"fault", "latency"}, {"op", "read_whole"}, {"ms", 12000}});
  Device d = open();
  ASSERT_TRUE(download(d, h, tmp / "slow.txt"));
  EXPECT_EQ(logger->messages(Level::Info).back(),
            "the Device went quiet for 12s during this download, out of a 120s budget");
}

// Under a fresh name the file is created exclusively: a taken name, even one taken only
// by a link that leads nowhere, gets the next free candidate and is never written through.
TEST_F(DownloadTest, FreshNamesNeverWriteIntoAnotherFile) {
  const auto h = add_file("a.txt", "new");
  write_file(tmp / "a.txt", "first");
  // std::filesystem::exists follows links and calls a dangling one absent, so a test by that alone
  // would take "a 2.txt" for free. Writing through the link would create nowhere.txt, which the
  // last check rules out.
  fs::create_symlink(tmp / "nowhere.txt", tmp / "a 2.txt");
  Device d = open();
  auto r = download_to(d, storage, h, tmp / "a.txt", LocalTarget::FreshName, false, std::nullopt, 1);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->path, tmp / "a 3.txt");
  EXPECT_EQ(read_file(tmp / "a 3.txt"), "new");
  EXPECT_EQ(read_file(tmp / "a.txt"), "first");
  EXPECT_FALSE(fs::exists(tmp / "nowhere.txt"));
}

// Both threads want the same free name at the same time. Either may win it, so the test fixes only
// that the two paths differ, that both names exist and that each file has its full 3 MiB.
TEST_F(DownloadTest, TwoDownloadsOfOneNameGetTwoFiles) {
  const auto h = add_seeded("same.bin", 3 << 20);
  Device d = open();
  Device other = d.clone_handle();
  Result<DownloadedFile> a = DownloadedFile{}, b = DownloadedFile{};
  std::thread ta([&] { a = download_to(d, storage, h, tmp / "same.bin", LocalTarget::FreshName, false, {}, 1); });
  std::thread tb([&] { b = download_to(other, storage, h, tmp / "same.bin", LocalTarget::FreshName, false, {}, 2); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a->path, b->path);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"same 2.bin", "same.bin"}));
  EXPECT_EQ(fs::file_size(a->path), 3u << 20);
  EXPECT_EQ(fs::file_size(b->path), 3u << 20);
}

TEST_F(DownloadTest, VerifiedReplaceKeepsTheOldFileWhenTheCheckFails) {
  const auto h = add_file("doc.txt", "device bytes");
  // The first read_whole is the download and the second is the reading back for the check, so
  // damage to one byte of call 2 makes the two differ although the local copy is good.
  fault({{"fault", "corrupt"}, {"op", "read_whole"}, {"call", 2}, {"from", 0}, {"length", 1}});
  write_file(tmp / "doc.txt", "my own edits");
  Device d = open();
  auto r = download_to(d, storage, h, tmp / "doc.txt", LocalTarget::Replace, true, std::nullopt, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Checksum mismatch");
  EXPECT_EQ(read_file(tmp / "doc.txt"), "my own edits");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"doc.txt"});

  // With the fault gone the same request replaces the file, which shows that the check was what
  // held it back.
  port->clear_faults();
  auto ok = download_to(d, storage, h, tmp / "doc.txt", LocalTarget::Replace, true, std::nullopt, 2);
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(read_file(tmp / "doc.txt"), "device bytes");
}

// Call 2 is the check, so the copy is already complete when the cancel comes. With a file at the
// path, the old one stays and the copy goes; at a free path the unchecked copy is kept under the
// final name. The result is the cancel error in both cases, so an error does not mean that no file
// was made.
TEST_F(DownloadTest, VerificationCancelledKeepsTheCopyOnlyWhereItReplacesNothing) {
  const auto h = add_file("doc.txt", "device bytes");
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "replacing a file" : "a free path");
    fs::remove_all(tmp / "doc.txt");
    if (existing) write_file(tmp / "doc.txt", "old");
    port->clear_faults();
    fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", 2}});
    Device d = open();
    Result<DownloadedFile> r = DownloadedFile{};
    std::thread t([&] { r = download_to(d, storage, h, tmp / "doc.txt", LocalTarget::Replace, true, {}, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    d.cancel().cancel();
    port->release_stalls();
    t.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Transfer cancelled");
    EXPECT_EQ(read_file(tmp / "doc.txt"), existing ? "old" : "device bytes");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"doc.txt"});
  }
}

}  // namespace
}  // namespace porvale::engine

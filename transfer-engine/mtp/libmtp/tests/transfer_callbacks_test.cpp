// The callbacks libmtp drives during transfers.
#include <gtest/gtest.h>
#include <libmtp.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "../transfer_callbacks.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

// Hands out its bytes in pieces of at most `piece`, then 0; or fails after `fail_after` bytes.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::vector<std::uint8_t> bytes, std::size_t piece, std::optional<std::size_t> fail_after = {})
      : bytes_(std::move(bytes)), piece_(piece), fail_after_(fail_after) {}
  MtpResult<std::size_t> read(std::span<std::uint8_t> into) override {
    // The limit is checked only before a read, so a piece that starts below it is still handed out
    // whole. With a piece of 2 and a limit of 2, the first read succeeds and the second fails.
    if (fail_after_ && at_ >= *fail_after_) return mtp_fail(MtpErrorKind::Io, "read failed");
    // at_ never passes the end of bytes_, so the subtraction cannot wrap. At the end it gives 0,
    // which is how the source signals that it has no more data.
    const std::size_t n = std::min({into.size(), piece_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
    at_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t piece_;
  std::optional<std::size_t> fail_after_;
  std::size_t at_ = 0;
};

TEST(Feed, FillsEachRequestFromShortReads) {
  PieceSource source({1, 2, 3, 4, 5, 6, 7}, 2);
  Feed feed{&source, 7, std::nullopt};
  std::vector<unsigned char> buf(5);
  std::uint32_t got = 0;
  // The source gives at most 2 bytes a read, so filling this request takes three reads: 2, 2 and
  // 1.
  EXPECT_EQ(feed_chunk(nullptr, &feed, 5, buf.data(), &got), LIBMTP_HANDLER_RETURN_OK);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buf, (std::vector<unsigned char>{1, 2, 3, 4, 5}));
  // Never more than the announced size, even when asked for more.
  EXPECT_EQ(feed_chunk(nullptr, &feed, 5, buf.data(), &got), LIBMTP_HANDLER_RETURN_OK);
  // 7 announced less 5 already sent leaves 2, whatever the request size.
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(feed.remaining, 0u);
}

TEST(Feed, AFileShorterThanAnnouncedStopsTheUpload) {
  PieceSource source({1, 2}, 8);
  Feed feed{&source, 5, std::nullopt};
  std::vector<unsigned char> buf(8);
  std::uint32_t got = 0;
  // Running dry partway is not yet an error: the 2 bytes are delivered, and 3 stay owed.
  EXPECT_EQ(feed_chunk(nullptr, &feed, 5, buf.data(), &got), LIBMTP_HANDLER_RETURN_OK);
  EXPECT_EQ(got, 2u);
  // Now the source has nothing while 3 bytes are still owed, so the callback fails and records an
  // Io failure of its own.
  EXPECT_EQ(feed_chunk(nullptr, &feed, 3, buf.data(), &got), LIBMTP_HANDLER_RETURN_ERROR);
  ASSERT_TRUE(feed.failure);
  EXPECT_EQ(feed.failure->kind, MtpErrorKind::Io);
}

TEST(Feed, ASourceFailureIsKept) {
  PieceSource source({1, 2, 3, 4}, 2, 2);
  Feed feed{&source, 4, std::nullopt};
  std::vector<unsigned char> buf(4);
  // Starts at a nonzero value, so the zero checked below must have been written by the callback.
  std::uint32_t got = 9;
  // The first read yields 2 bytes and the second fails, so the whole request fails and those 2
  // bytes are not reported.
  EXPECT_EQ(feed_chunk(nullptr, &feed, 4, buf.data(), &got), LIBMTP_HANDLER_RETURN_ERROR);
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(feed.failure);
  EXPECT_EQ(feed.failure->detail, "read failed");
}

TEST(UploadProgress, ClampsToTheObjectAndMayStop) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  const UploadProgress progress = [&](std::uint64_t sent, std::uint64_t total) {
    seen.emplace_back(sent, total);
    return sent < 100;
  };
  Progress p{&progress, 100};
  EXPECT_EQ(report_progress(40, 124, &p), 0);
  // 124 is cut to 100, the callback answers false because 100 < 100 does not hold, and the 1 tells
  // libmtp to stop.
  EXPECT_EQ(report_progress(124, 124, &p), 1);  // libmtp's count includes two 12-byte headers
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{40, 100}, {100, 100}}));
  const UploadProgress none;
  Progress q{&none, 100};
  // With no callback set, progress goes unreported and the transfer continues.
  EXPECT_EQ(report_progress(50, 124, &q), 0);
}

TEST(WholeRead, ASinkThatStopsCancelsTheRead) {
  std::vector<std::uint8_t> got;
  const ChunkSink sink = [&](std::span<const std::uint8_t> chunk) {
    got.insert(got.end(), chunk.begin(), chunk.end());
    return got.size() < 4;
  };
  Drain drain{&sink};
  unsigned char chunk[] = {1, 2, 3};
  std::uint32_t taken = 0;
  EXPECT_EQ(drain_chunk(nullptr, &drain, 3, chunk, &taken), LIBMTP_HANDLER_RETURN_OK);
  EXPECT_FALSE(drain.stopped);
  // The sink takes this chunk in full before it answers false, which is why 6 bytes arrive
  // although it wanted to stop at 4.
  EXPECT_EQ(drain_chunk(nullptr, &drain, 3, chunk, &taken), LIBMTP_HANDLER_RETURN_CANCEL);
  EXPECT_TRUE(drain.stopped);
  EXPECT_EQ(got.size(), 6u);
}

}  // namespace
}  // namespace porvale::mtp::libmtp_detail

// Partial reads into the caller's buffer: the count read, the bytes where they belong and
// nothing written past them, and the simulated device's faults acting on them as on the
// reads that hand out a fresh buffer.
#include <gtest/gtest.h>

#include <numeric>

#include <fmt/format.h>

#include "porvale/sim/sim_port.hpp"

namespace porvale::sim {
namespace {

using engine::MtpErrorKind;

// Filler set before each read, so a byte that still holds it counts as not written. The window
// test's own data runs from 1 to at most 12 and cannot be mistaken for it.
constexpr std::uint8_t kUntouched = 0xA5;

// The count copied is the smaller of what arrived and what the buffer holds: 12 bytes into 8
// copies 8, and 3 into 8 copies 3.
TEST(CopyWindow, CopiesWhatFitsAndLeavesTheRestOfTheBuffer) {
  struct Row {
    const char* label;
    std::size_t got;
    std::size_t buffer;
    std::size_t copied;
  };
  const Row rows[] = {
      {"the window asked", 8, 8, 8},
      {"a short answer", 3, 8, 3},
      {"an empty answer", 0, 8, 0},
      {"more than asked: the rest is read again by the next window", 12, 8, 8},
      {"an empty buffer", 5, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::uint8_t> got(row.got);
    std::iota(got.begin(), got.end(), std::uint8_t{1});
    // The four extra bytes lie beyond the span handed over, so a write past its end shows up as a
    // changed filler byte instead of touching foreign memory.
    std::vector<std::uint8_t> buffer(row.buffer + 4, kUntouched);
    const auto n = mtp::copy_window(got, std::span<std::uint8_t>(buffer).first(row.buffer));
    EXPECT_EQ(n, row.copied);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], i < row.copied ? got[i] : kUntouched) << "byte " << i;
    }
  }
}

// A simulated device with one storage and one 100-byte file. The members initialize in the order
// declared, and each uses earlier ones: the port needs the clock, the file needs the port and the
// storage. Reordering them would break that.
struct Device {
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  SimPort port{clock};
  std::uint32_t storage = *port.add_storage({});
  std::uint32_t file = *port.add_file(storage, std::nullopt, "v.mp4", seeded_content(9, 100));
  std::shared_ptr<mtp::Session> open() { return *port.open({}); }
};

TEST(SimPartialReadInto, FillsTheBufferAsTheFreshBufferReadDoes) {
  struct Row {
    const char* label;
    std::uint64_t offset;
    std::size_t buffer;
    std::size_t count;
  };
  // The file ends at 100, so 40 bytes asked at 80 yield 20. Starting at or beyond the end succeeds
  // with a count of 0 and is not an error.
  const Row rows[] = {
      {"a whole window", 0, 40, 40},
      {"a window inside", 33, 40, 40},
      {"the last window is short", 80, 40, 20},
      {"at the end", 100, 40, 0},
      {"past the end", 140, 40, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A new device for each row keeps the request count below from including earlier rows.
    Device d;
    auto session = d.open();
    std::vector<std::uint8_t> buffer(row.buffer + 4, kUntouched);
    auto n = session->read_partial_into(d.file, row.offset, std::span<std::uint8_t>(buffer).first(row.buffer));
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, row.count);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], i < row.count ? seeded_byte(9, row.offset + i) : kUntouched) << "byte " << i;
    }
    auto fresh = session->read_partial(d.file, row.offset, static_cast<std::uint32_t>(row.buffer));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n)));
    // Both kinds of read are recorded under the same text, with the size asked and not the size
    // delivered, hence two matches.
    const std::string request = fmt::format("read_partial {} {} {}", d.file, row.offset, row.buffer);
    EXPECT_EQ(d.port.count_requests(request), 2u);
  }
}

TEST(SimPartialReadInto, FaultsActOnIt) {
  struct Row {
    const char* label;
    nlohmann::json fault;
    std::optional<MtpErrorKind> error;
    std::size_t count;
    std::size_t flipped_from;  // bytes from here on come back flipped (count: none)
  };
  // The read starts at byte 10 with room for 20. An Object cut to 25 bytes leaves 25 - 10 = 15.
  // Corruption from byte 20 begins at buffer index 20 - 10 = 10 and runs on past the window, so
  // the last ten bytes are flipped.
  const Row rows[] = {
      {"an error", {{"fault", "error"}, {"op", "read_partial"}, {"kind", "Busy"}}, MtpErrorKind::Busy, 0, 0},
      {"a short Object", {{"fault", "short"}, {"op", "read_partial"}, {"deliver", 25}}, std::nullopt, 15, 15},
      {"corrupt bytes",
       {{"fault", "corrupt"}, {"op", "read_partial"}, {"from", 20}, {"length", 100}},
       std::nullopt,
       20,
       10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Device d;
    ASSERT_TRUE(d.port.add_fault(row.fault));
    auto session = d.open();
    std::vector<std::uint8_t> buffer(20, kUntouched);
    auto n = session->read_partial_into(d.file, 10, buffer);
    if (row.error) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error().kind, *row.error);
      // A failed read must leave the caller's buffer exactly as it was.
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(20, kUntouched));
      continue;
    }
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, row.count);
    for (std::size_t i = 0; i < *n; ++i) {
      const std::uint8_t real = seeded_byte(9, 10 + i);
      // A flipped byte has all its bits inverted, so it differs from the real one whatever its
      // value.
      EXPECT_EQ(buffer[i], i < row.flipped_from ? real : static_cast<std::uint8_t>(real ^ 0xFF)) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace porvale::sim

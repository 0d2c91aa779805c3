/*
 * Checks progress records and stall measurement against a clock that moves only when a test
 * advances it, so speeds, elapsed times and pauses come out as exact numbers. The progress tests
 * build a tracker, advance the clock, report a byte count through emit_if_due or emit_final, and
 * then drain the channel to see which records went out. The caller owns last_emit and the tracker
 * holds the byte count, so both are checked beside the records. The stall tests feed activity into
 * a StallWatch and read back its longest pause, directly or through the single log event
 * report_stall writes.
 */
#include "porvale/engine/progress.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "porvale/engine/names.hpp"
#include "porvale/testing/keeping_logger.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;

using porvale::testing::KeepingLogger;

// Takes whatever is queued without waiting and leaves the channel empty, so each expectation sees
// only the records sent since the previous drain.
std::vector<TransferProgress> drain(Receiver<TransferProgress>& rx) {
  std::vector<TransferProgress> out;
  while (auto p = rx.try_recv()) out.push_back(*p);
  return out;
}

TEST(Progress, PacedAtTheIntervalWithExactlyIntervalDue) {
  ManualClock clock;
  auto [tx, rx] = make_channel<TransferProgress>();
  const ProgressSender sender = tx;
  ProgressTracker tracker(clock, "clip.mp4", 10'000);
  TimePoint last_emit = clock.now();

  // One millisecond short of the interval, the call is dropped whole: no record goes out and its
  // 1'000 bytes are not noted in the tracker either.
  clock.advance(99ms);
  emit_if_due(sender, last_emit, kProgressInterval, tracker, 1'000, 4);
  EXPECT_TRUE(drain(rx).empty());
  EXPECT_EQ(tracker.bytes, 0u);

  clock.advance(1ms);  // exactly 100 ms after the last record
  emit_if_due(sender, last_emit, kProgressInterval, tracker, 2'000, 4);
  // The speed is 2'000 bytes over 100 ms, which makes 20'000 bytes per second.
  EXPECT_EQ(drain(rx), (std::vector<TransferProgress>{{4, "clip.mp4", 2'000, 10'000, 20'000, 100}}));
  EXPECT_EQ(last_emit, TimePoint{100ms});
  EXPECT_EQ(tracker.bytes, 2'000u);

  clock.advance(50ms);
  emit_if_due(sender, last_emit, kProgressInterval, tracker, 3'000, 4);
  EXPECT_TRUE(drain(rx).empty());

  // The final record ignores the interval and leaves last_emit alone; speed is the
  // average over the whole transfer (truncated).
  clock.advance(3ms);
  emit_final(sender, tracker, 10'000, 4);
  // Elapsed time is 99 + 1 + 50 + 3 = 153 ms, and 10'000 * 1000 / 153 = 65'359.47, cut to 65'359.
  EXPECT_EQ(drain(rx), (std::vector<TransferProgress>{{4, "clip.mp4", 10'000, 10'000, 65'359, 153}}));
  EXPECT_EQ(last_emit, TimePoint{100ms});
}

TEST(Progress, FinishedWithinTheFirstMillisecond) {
  ManualClock clock;
  auto [tx, rx] = make_channel<TransferProgress>();
  ProgressTracker tracker(clock, "a", 5);
  // 999 µs counts as 0 whole milliseconds, so the speed must come out as 0 instead of dividing by
  // the elapsed time.
  clock.advance(999us);
  emit_final(tx, tracker, 5, 1);
  EXPECT_EQ(drain(rx), (std::vector<TransferProgress>{{1, "a", 5, 5, 0, 0}}));
}

TEST(Progress, NoSenderLeavesEverythingUntouched) {
  ManualClock clock;
  ProgressTracker tracker(clock, "a", 5);
  TimePoint last_emit = clock.now();
  // A full second makes a record due, so only the absent sender can explain why nothing changes.
  clock.advance(1s);
  emit_if_due(std::nullopt, last_emit, kProgressInterval, tracker, 5, 1);
  emit_final(std::nullopt, tracker, 5, 1);
  EXPECT_EQ(last_emit, TimePoint{});
  EXPECT_EQ(tracker.bytes, 0u);
}

TEST(Progress, ReceiverGoneDoesNotStopTheSender) {
  ManualClock clock;
  // The pair is kept whole here so that the receiving end can be moved out and destroyed while the
  // sender stays alive.
  auto channel = make_channel<TransferProgress>();
  const ProgressSender sender = channel.first;
  { auto gone = std::move(channel.second); }
  ProgressTracker tracker(clock, "a", 5);
  TimePoint last_emit = clock.now();
  clock.advance(200ms);
  emit_if_due(sender, last_emit, kProgressInterval, tracker, 3, 1);
  emit_final(sender, tracker, 5, 1);
  // The value is 3 and not 5 because emit_final reports its byte count without storing it in the
  // tracker.
  EXPECT_EQ(tracker.bytes, 3u);  // the transfer's own state moves on
}

TEST(StallWatch, FirstGapRunsFromTheStartAndCopiesShare) {
  ManualClock clock;
  StallWatch watch(clock);
  const StallWatch copy = watch;  // the chunk loop's copy
  clock.advance(12s);
  copy.record_activity();
  for (int i = 0; i < 5; ++i) {
    clock.advance(10ms);
    copy.record_activity();
  }
  // The 12 s before the first chunk count as a pause, and the later 10 ms gaps do not replace it.
  // The activity was recorded through the copy, yet the original sees it.
  EXPECT_EQ(watch.longest_pause_ms(), 12'000u);
  clock.advance(1500ms + 700us);
  // Silence is given in whole milliseconds, so the extra 700 µs are dropped.
  EXPECT_EQ(watch.silent_for(), 1500ms);
  clock.advance(3s);
  watch.record_activity();
  EXPECT_EQ(copy.longest_pause_ms(), 12'000u);  // never lowered
  EXPECT_EQ(copy.silent_for(), 0ms);
}

TEST(StallWatch, ReportLevelAndText) {
  struct Case {
    const char* label;
    std::optional<Duration> first_chunk;  // none: no chunk ever arrived
    Level level;
    std::string message;
  };
  // A pause of 10 s or more is reported at Info with the budget, a shorter one at Debug. With no
  // chunk the recorded pause stays zero, which prints as "0ns".
  const Case cases[] = {
      {"at_threshold", 10s, Level::Info, "the Device went quiet for 10s during this download, out of a 120s budget"},
      {"fraction", 12345ms, Level::Info, "the Device went quiet for 12.345s during this download, out of a 120s budget"},
      {"just_below", 9999ms, Level::Debug, "longest pause during this download: 9.999s"},
      {"sub_second", 850ms, Level::Debug, "longest pause during this download: 850ms"},
      {"no_chunk", std::nullopt, Level::Debug, "longest pause during this download: 0ns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ManualClock clock;
    StallWatch watch(clock);
    if (c.first_chunk) {
      clock.advance(*c.first_chunk);
      watch.record_activity();
    }
    KeepingLogger logger;
    report_stall(logger, "download", "My \"clip\".mp4", watch);
    const auto events = logger.events();
    ASSERT_EQ(events.size(), 1u);
    const LogEvent& e = events[0];
    EXPECT_EQ(e.level, c.level);
    EXPECT_EQ(e.target, kTransferTarget);
    EXPECT_EQ(e.message, c.message);
    ASSERT_EQ(e.fields.size(), 1u);
    EXPECT_EQ(e.fields[0].name, "file");
    const auto* text = std::get_if<std::string>(&e.fields[0].value);  // a text value: written quoted
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "My \"clip\".mp4");
  }
}

TEST(FormatDuration, Table) {
  struct Case {
    Duration d;
    std::string text;
  };
  // The unit is the largest of s, ms, µs and ns that gives at least 1, with trailing zeros
  // dropped: 1500us becomes "1.5ms". Seconds are the top unit, so 120s does not turn into minutes.
  const Case cases[] = {
      {0ns, "0ns"},       {850ms, "850ms"},        {10s, "10s"},     {10500ms, "10.5s"}, {12345ms, "12.345s"},
      {9999ms, "9.999s"}, {120s, "120s"},          {3s, "3s"},       {1ms, "1ms"},       {1500us, "1.5ms"},
      {250us, "250µs"},   {7ns, "7ns"},            {1000000001ns, "1.000000001s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_duration(c.d), c.text);
  }
}

TEST(TransferredFile, LocalPathCarriesReplacementForInvalidBytes) {
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue it. Only the stray byte becomes
  // U+FFFD (EF BF BD), and the "(" after it survives.
  const std::filesystem::path p("/tmp/d/\xC3(.bin");
  const TransferredFile f{1, "x.bin", 3, path_text(p)};
  EXPECT_EQ(f.local_path, "/tmp/d/\xEF\xBF\xBD(.bin");
}

}  // namespace
}  // namespace porvale::engine

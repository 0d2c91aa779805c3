/*
 * Reports how a transfer advances and how long the device stays silent. emit_if_due sends a record
 * once the interval has passed, emit_final sends one regardless of it, and both take the average
 * speed from the tracker's start time. StallWatch keeps the last activity and the longest gap as
 * atomics, in milliseconds since its own start, and report_stall logs the longest gap.
 */
#include "porvale/engine/progress.hpp"

#include <fmt/format.h>

namespace porvale::engine {
namespace {

// Average speed over the whole transfer: bytes × 1000 ÷ whole milliseconds, 0 before the
// first millisecond (never a division by zero). Wide arithmetic: no overflow for any count.
TransferProgress record(const ProgressTracker& t, TimePoint now, std::uint64_t bytes, std::uint64_t transfer_id) {
  const std::uint64_t ms = whole_ms(now - t.started);
  std::uint64_t speed = 0;
  if (ms != 0) {
    // 3,000,000 bytes in 1,500 ms give 2,000,000 per second. A quotient beyond 64 bits is capped
    // below instead of wrapping.
    const unsigned __int128 s = static_cast<unsigned __int128>(bytes) * 1000u / ms;
    speed = s > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(s);
  }
  return TransferProgress{transfer_id, t.name, bytes, t.total, speed, ms};
}

// The digits of a fraction of `unit`, trailing zeros removed ("" for none).
std::string fraction(std::uint64_t part, std::uint64_t unit) {
  if (part == 0) return {};
  int width = 0;
  // The width is the number of zeros in the unit, which keeps leading zeros: 50,000 of 1,000,000
  // prints as 050000 and ends as ".05".
  for (std::uint64_t u = unit; u > 1; u /= 10) ++width;
  std::string digits = fmt::format("{:0{}}", part, width);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return "." + digits;
}

}  // namespace

ProgressTracker::ProgressTracker(const Clock& c, std::string n, std::uint64_t t)
    : clock(&c), name(std::move(n)), started(c.now()), total(t) {}

void emit_if_due(const ProgressSender& sender, TimePoint& last_emit, Duration interval, ProgressTracker& tracker,
                 std::uint64_t bytes, std::uint64_t transfer_id) {
  if (!sender) return;
  const TimePoint now = tracker.clock->now();
  // Returning early leaves last_emit alone, so the interval keeps counting from the last record
  // and not from the last call.
  if (now - last_emit < interval) return;
  last_emit = now;
  tracker.bytes = bytes;
  // A receiver that has gone away only drops the record; the transfer goes on.
  (void)sender->send(record(tracker, now, bytes, transfer_id));
}

void emit_final(const ProgressSender& sender, const ProgressTracker& tracker, std::uint64_t bytes,
                std::uint64_t transfer_id) {
  if (!sender) return;
  (void)sender->send(record(tracker, tracker.clock->now(), bytes, transfer_id));
}

// Both counters start at 0, so the wait before the first activity counts as a pause too.
StallWatch::StallWatch(const Clock& clock)
    : clock_(&clock),
      started_(clock.now()),
      longest_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      last_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::uint64_t StallWatch::now_ms() const { return whole_ms(clock_->now() - started_); }

void StallWatch::record_activity() const {
  const std::uint64_t now = now_ms();
  // The exchange hands each concurrent caller a different previous time; a caller overtaken by a
  // later time gets a gap of 0 rather than an underflow.
  const std::uint64_t previous = last_->exchange(now);
  const std::uint64_t gap = now > previous ? now - previous : 0;
  std::uint64_t current = longest_->load();
  // A failed exchange reloads current, so the loop ends once the gap is stored or a longer one
  // stands.
  while (current < gap && !longest_->compare_exchange_weak(current, gap)) {
  }
}

// Measures the silence still running, which enters longest_ only at the next activity.
Duration StallWatch::silent_for() const {
  const std::uint64_t now = now_ms();
  const std::uint64_t last = last_->load();
  return std::chrono::milliseconds(now > last ? now - last : 0);
}

void report_stall(Logger& logger, std::string_view what, std::string_view file, const StallWatch& watch) {
  const std::uint64_t longest = watch.longest_pause_ms();
  const Duration pause = std::chrono::milliseconds(longest);
  std::vector<LogField> fields{{"file", std::string(file)}};
  if (pause >= kStallReportThreshold) {
    log(logger, Level::Info, kTransferTarget,
        fmt::format("the Device went quiet for {} during this {}, out of a {} budget", format_duration(pause), what,
                    format_duration(kStallBudget)),
        std::move(fields));
  } else {
    log(logger, Level::Debug, kTransferTarget,
        fmt::format("longest pause during this {}: {}", what, format_duration(pause)), std::move(fields));
  }
}

std::string format_duration(Duration d) {
  if (d <= Duration::zero()) return "0ns";
  const auto ns = static_cast<std::uint64_t>(d.count());
  constexpr std::uint64_t kUs = 1'000, kMs = 1'000'000, kS = 1'000'000'000;
  // The largest unit that fits is used: 1,500,000,000 ns reads "1.5s" and 2,000,000 ns reads
  // "2ms".
  if (ns >= kS) return fmt::format("{}{}s", ns / kS, fraction(ns % kS, kS));
  if (ns >= kMs) return fmt::format("{}{}ms", ns / kMs, fraction(ns % kMs, kMs));
  if (ns >= kUs) return fmt::format("{}{}µs", ns / kUs, fraction(ns % kUs, kUs));
  return fmt::format("{}ns", ns);
}

}  // namespace porvale::engine

// Logging throughput: 1,000,000 lines from 8 threads through the whole pipeline
// (filter, line format, lossy queue, writer thread, sink ring), and the same run with a
// filter that rejects everything. Prints lines per second seen by the callers and the
// share of lines the full queue dropped.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "logging/pipeline.hpp"

#include "bench_args.hpp"

namespace lg = porvale::app::logging;
namespace engine = porvale::engine;

namespace {

constexpr int kThreads = 8;
// Must stay a multiple of kThreads: each thread logs kLines / kThreads = 125,000 lines, while the
// rates and the dropped shares divide by the full kLines.
constexpr int kLines = 1'000'000;

struct Figures {
  double caller_lines_per_s;
  double total_lines_per_s;  // until the writer has handed every accepted line over
  std::uint64_t dropped;
};

Figures run(lg::LogPipeline& p) {
  // The drop counter belongs to the logger, which both runs share, so a run reports only the
  // difference from this reading.
  const auto dropped_before = p.logger->dropped();
  // With `go`, forms a starting gate: threads count themselves in and spin until released, which
  // keeps the cost of creating them out of the timing.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; the rest is by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kLines / kThreads; ++i) {
        engine::log(*p.logger, engine::Level::Info, "transfer_engine::transfer", "Download progress",
                    {{"file", std::string("/home/user/Pictures/IMG_0001.jpg")},
                     {"bytes", static_cast<std::uint64_t>(i) * 4096},
                     {"thread", static_cast<std::int64_t>(t)}});
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  // Read before the gate opens, so no line can be logged ahead of the clock.
  const auto start = std::chrono::steady_clock::now();
  go.store(true);
  for (auto& th : threads) th.join();
  const auto callers_done = std::chrono::steady_clock::now();
  // Comes after the callers' time is taken, so draining the queue counts only towards the total
  // rate.
  p.guard.flush();
  const auto drained = std::chrono::steady_clock::now();
  const auto secs = [&](auto end) { return std::chrono::duration<double>(end - start).count(); };
  return {kLines / secs(callers_done), kLines / secs(drained), p.logger->dropped() - dropped_before};
}

}  // namespace

int main(int argc, char** argv) {
  if (auto stop = porvale::bench::read_args(argc, argv, {},
                                            "1,000,000 lines from 8 threads through the log pipeline; takes no argument"))
    return *stop;
  const auto dir = std::filesystem::temp_directory_path() / "porvale-log-bench";
  lg::LogPipelineOptions options;
  options.porvale_log = "info";
  options.paths = lg::LogPaths::fixed(dir / "session.log", dir / "porvale.log");
  auto p = lg::build_log_pipeline(std::move(options));  // destination Off: ring only

  // This run has to come first, since the reload below changes the filter of the same pipeline.
  const auto passing = run(p);
  (void)p.control.reload(lg::Filter(lg::LevelFilter::Off));
  const auto rejecting = run(p);

  std::printf("log_bench: %d lines from %d threads, queue of %zu lines\n", kLines, kThreads, lg::kLogQueueCapacity);
  // The share is worked out in floating point: 250,000 dropped lines would print as 25.00%.
  std::printf("  filter passes all : %12.0f lines/s at the callers, %12.0f lines/s through the writer, "
              "%.2f%% dropped\n",
              passing.caller_lines_per_s, passing.total_lines_per_s, 100.0 * passing.dropped / kLines);
  std::printf("  filter rejects all: %12.0f lines/s at the callers, %.2f%% dropped\n", rejecting.caller_lines_per_s,
              100.0 * rejecting.dropped / kLines);
  std::printf("  rejecting is %.1fx the passing rate\n", rejecting.caller_lines_per_s / passing.caller_lines_per_s);
  return 0;
}

/*
 * Runs the log pipeline end to end: an event that passes the filter becomes a line with a fixed
 * time, waits in a queue, and is handed by a writer thread to the sink, which keeps a backlog,
 * writes the selected file and notifies an emitter. Because delivery happens on another thread,
 * results are read only after guard.flush() or after the guard is gone. The LogWriter tests use
 * the queue alone with a callback as its destination, and the last test turns GLib and libusb
 * records into events.
 */
#include <chrono>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "log_test_support.hpp"
#include "logging/library_logs.hpp"
#include "logging/line_format.hpp"
#include "logging/pipeline.hpp"

namespace porvale::app::logging {
namespace {

using namespace std::chrono;
using engine::Level;
using testing::RecordingEmitter;
using testing::RecordingLogger;
using testing::TempFolder;

const WallTime kFixed{sys_days{year{2027} / 1 / 2}.time_since_epoch() + hours{3} + microseconds{4}};

// Puts all the inputs in the test's hands: the PORVALE_LOG value is passed as an argument, the
// clock stands still and the files lie under tmp. Callers declare tmp before the pipeline, so it
// is destroyed after it and the folder object outlives the writer.
LogPipeline pipeline(std::optional<std::string> porvale_log, const TempFolder& tmp) {
  LogPipelineOptions o;
  o.porvale_log = std::move(porvale_log);
  o.clock = std::make_shared<FixedWallClock>(kFixed);
  o.paths = LogPaths::fixed(tmp.path() / "session.log", tmp.path() / "state" / "porvale.log");
  return build_log_pipeline(std::move(o));
}

TEST(LogPipeline, StartupLineReachesTheBacklogAndEventsOnlyAfterAttach) {
  TempFolder tmp;
  auto p = pipeline(std::nullopt, tmp);
  EXPECT_EQ(p.control.first_detail(), LogDetail::Normal);
  engine::log(*p.logger, Level::Info, "app_lib", "before attach");
  // Without this flush the first line could still be queued when the emitter is attached, and
  // would then be sent as an event too.
  p.guard.flush();
  auto emitter = std::make_shared<RecordingEmitter>();
  p.sink.attach_app_handle(emitter);
  engine::log(*p.logger, Level::Info, "app_lib", "Porvale started");
  engine::log(*p.logger, Level::Debug, "app_lib", "hidden at info");
  p.guard.flush();
  const auto backlog = p.sink.backlog();
  ASSERT_EQ(backlog.size(), 2u);
  EXPECT_EQ(backlog[1], "2027-01-02T03:00:00.000004Z  INFO Porvale started\n");
  const auto events = emitter->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "log:line");
  EXPECT_EQ(events[0].second, backlog[1]);
}

// first_detail sorts the starting filter into a detail setting: warn counts as Normal although it
// hides info lines, and trace counts as Detailed.
TEST(LogPipeline, FilterFromEnvironmentAndDetailSwitch) {
  TempFolder tmp;
  auto warn = pipeline("warn", tmp);
  EXPECT_EQ(warn.control.first_detail(), LogDetail::Normal);
  engine::log(*warn.logger, Level::Info, "app_lib", "Porvale started");
  warn.guard.flush();
  EXPECT_TRUE(warn.sink.backlog().empty());

  auto trace = pipeline("trace", tmp);
  EXPECT_EQ(trace.control.first_detail(), LogDetail::Detailed);
  EXPECT_TRUE(trace.logger->enabled(Level::Trace, "transfer_engine::device"));
  // A switch replaces the filter from the environment and does not bring it back: after the return
  // to Detailed, app_lib shows debug lines but no longer trace.
  ASSERT_TRUE(set_log_detail(trace.control, LogDetail::Normal));
  EXPECT_FALSE(trace.logger->enabled(Level::Debug, "app_lib"));
  ASSERT_TRUE(set_log_detail(trace.control, LogDetail::Detailed));
  EXPECT_TRUE(trace.logger->enabled(Level::Debug, "app_lib"));
  EXPECT_FALSE(trace.logger->enabled(Level::Trace, "app_lib"));

  // What reads is taken, what does not is left out.
  auto partly = pipeline("trace,???", tmp);
  EXPECT_EQ(partly.control.first_detail(), LogDetail::Detailed);
  // This is the text of the filter in force, not of the value given, so the part that was left out
  // is missing from it.
  EXPECT_EQ(partly.control.current()->to_string(), "trace");
}

// The report comes ahead of anything logged later and is not repeated: a bad value gives three
// lines, the report and the two below, while an unset, empty or valid one gives just the two.
TEST(LogPipeline, AValueOfPorvaleLogThatIsIgnoredIsSaidOnce) {
  struct Case {
    const char* label;
    std::optional<std::string> value;
    const char* line;  // the first line of the log, or none
  };
  const std::string at = "2027-01-02T03:00:00.000004Z  WARN ";
  const std::string nothing = at + "PORVALE_LOG names no level or log target this program knows, so the log shows info "
                                   "lines, leaving out ";
  const std::string names = ": the levels are off, error, warn, info, debug, trace; the log targets app_lib, "
                            "app_lib::dragout, transfer_engine, transfer_engine::device, transfer_engine::transfer, "
                            "ui, libusb, glib, GLib-GIO, GLib-GObject, Gtk, Gdk";
  // The rejected text stands both in the message and in the value field. In both places a line
  // feed is written as \n, so a value cannot start a log line of its own. The tab of the third
  // case shows only in the value field, because the message names the directive without it.
  const std::string lines[] = {
      nothing + "\"app_lib=loud\" (\"loud\" is no level)" + names + " value=\"app_lib=loud\"\n",
      at + "PORVALE_LOG is read as \"trace\", leaving out \"=nonsense\" (no log target before the = and no level "
           "after it)" + names + " value=\"trace,=nonsense\"\n",
      nothing + "\"app_lib=much\" (\"much\" is no level)" + names + " value=\"app_lib=much\\t\"\n",
      nothing + "\"a\\nWARN forged\" (no level or log target of that name)" + names + " value=\"a\\nWARN forged\"\n"};
  // The cases point into the strings of lines, which must therefore stay unchanged and outlive
  // them.
  const Case cases[] = {
      {"a level that does not exist", "app_lib=loud", lines[0].c_str()},
      {"a list with one bad directive", "trace,=nonsense", lines[1].c_str()},
      {"a tab in it", "app_lib=much\t", lines[2].c_str()},
      {"a line feed in it splits no line", "a\nWARN forged", lines[3].c_str()},
      {"unset", std::nullopt, nullptr},
      {"empty", "", nullptr},
      {"valid", "warn,app_lib=trace", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder tmp;
    auto p = pipeline(c.value, tmp);
    // Logged at warn because every filter in the table, the info fallback included, lets that
    // level through for app_lib.
    engine::log(*p.logger, Level::Warn, "app_lib", "later");
    engine::log(*p.logger, Level::Warn, "app_lib", "and later");
    p.guard.flush();
    const auto backlog = p.sink.backlog();
    if (c.line) {
      ASSERT_EQ(backlog.size(), 3u);
      EXPECT_EQ(backlog[0], c.line);
    } else {
      EXPECT_EQ(backlog.size(), 2u);
    }
  }
  // Not UTF-8: said as well, the value's bytes repaired as every line's are.
  TempFolder tmp;
  // The byte 0xff cannot occur in UTF-8. Unlike in a list with one bad directive, the readable
  // trace before it is not used either.
  auto p = pipeline(std::string("trace\xff"), tmp);
  p.guard.flush();
  const auto backlog = p.sink.backlog();
  ASSERT_EQ(backlog.size(), 1u);
  EXPECT_EQ(backlog[0], at + "PORVALE_LOG is not UTF-8 text, so none of it is read and the log shows info lines "
                             "value=\"trace\uFFFD\"\n");
}

TEST(LogPipeline, LinesGoToTheSelectedFileInOrder) {
  TempFolder tmp;
  auto p = pipeline("info", tmp);
  // Selected before the first line is logged, so no line can reach the sink while it has no file.
  ASSERT_TRUE(set_log_destination(p.sink, LogDestination::Session));
  for (int i = 0; i < 100; ++i) engine::log(*p.logger, Level::Info, "app_lib", "n" + std::to_string(i));
  p.guard.flush();
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "2027-01-02T03:00:00.000004Z  INFO n" + std::to_string(i) + "\n";
  EXPECT_EQ(testing::read_file(tmp.path() / "session.log"), expected);
}

TEST(LogWriter, FullQueueDropsAndCountsWithoutWaiting) {
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, release = false;
  std::vector<std::string> seen;
  auto [writer, guard] = start_log_writer(
      [&](const std::string& line) {
        std::unique_lock lk(mu);
        seen.push_back(line);
        inside = true;
        cv.notify_all();
        // Once release is set the condition stays true, so the lines after 0 pass without
        // stopping.
        cv.wait(lk, [&] { return release; });
      },
      4);
  ASSERT_TRUE(writer.write("0"));
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return inside; });  // the writer holds line 0; the queue is empty
  }
  int accepted = 0;
  for (int i = 1; i <= 6; ++i) accepted += writer.write(std::to_string(i)) ? 1 : 0;
  EXPECT_EQ(accepted, 4);
  EXPECT_EQ(writer.dropped(), 2u);
  {
    // Must come before the flush, which would otherwise wait for a writer that is itself waiting
    // for release. The block also ends the lock, which the callback needs for each further line.
    std::lock_guard lk(mu);
    release = true;
    cv.notify_all();
  }
  guard.flush();
  std::lock_guard lk(mu);
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(LogWriter, ManyProducersKeepEachThreadsOrder) {
  // 120,000 lines fit the 128,000-line queue even if the reader never runs, so no line
  // may be dropped however the threads are scheduled.
  constexpr int kThreads = 8, kPerThread = 15'000;
  std::vector<std::vector<int>> got(kThreads);
  // A line such as 3:17 is number 17 from thread 3. The callback runs on the writer's thread and
  // the test reads got only after the flush, so no mutex is needed.
  auto [writer, guard] = start_log_writer([&](const std::string& line) {
    const auto colon = line.find(':');
    got[std::stoi(line.substr(0, colon))].push_back(std::stoi(line.substr(colon + 1)));
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) writer.write(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  guard.flush();
  ASSERT_EQ(writer.dropped(), 0u);
  // Lines of different threads may mix in any way. What must hold is that each thread's own
  // numbers arrive complete and in rising order.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(got[t][i], i);
  }
}

TEST(LogWriter, GuardWritesWhatIsQueuedBeforeJoining) {
  std::vector<std::string> seen;
  {
    // At the end of this block the guard is destroyed, which writes the rest of the queue and
    // joins the thread. That is why seen lives outside the block and can be read afterwards
    // without a lock or a flush.
    auto [writer, guard] = start_log_writer([&](const std::string& line) { seen.push_back(line); });
    for (int i = 0; i < 1000; ++i) writer.write("x");
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Seven records go in and four events come out: the two debug records lie below the Info limit,
// and libusb's none level yields nothing.
TEST(LibraryLogs, LevelsTargetsAndTheConnectTimeLimit) {
  auto logger = std::make_shared<RecordingLogger>();
  const LibraryLogBridge bridge(logger, LevelFilter::Info);
  bridge.glib_record(kGlibLevelWarning, "Gtk", "theme parsing error");
  // GLib levels are flags and can be combined; the more severe one decides, so this becomes an
  // Error. An empty domain gets the target glib.
  bridge.glib_record(kGlibLevelCritical | kGlibLevelWarning, "", "assertion failed");
  bridge.glib_record(kGlibLevelMessage, "WebKit", "hello");
  bridge.glib_record(kGlibLevelDebug, "Gtk", "too verbose for the limit");
  // The line feed at the end is removed from the message, since the formatter adds one itself.
  bridge.libusb_record(kLibusbLevelError, "libusb: error [op] claim failed\n");
  bridge.libusb_record(kLibusbLevelDebug, "dropped\n");
  bridge.libusb_record(kLibusbLevelNone, "nothing\n");
  ASSERT_EQ(logger->events.size(), 4u);
  EXPECT_EQ(logger->events[0].level, Level::Warn);
  EXPECT_EQ(logger->events[0].target, "Gtk");
  EXPECT_EQ(logger->events[1].level, Level::Error);
  EXPECT_EQ(logger->events[1].target, "glib");
  EXPECT_EQ(logger->events[2].level, Level::Info);
  EXPECT_EQ(logger->events[3].target, "libusb");
  EXPECT_EQ(logger->events[3].message, "libusb: error [op] claim failed");
  // The origin rides along but is not written.
  EXPECT_EQ(format_line(logger->events[0], kFixed), "2027-01-02T03:00:00.000004Z  WARN theme parsing error\n");
}

}  // namespace
}  // namespace porvale::app::logging

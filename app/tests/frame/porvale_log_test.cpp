// PORVALE_LOG read one way at start, letter case aside: the first filter, the first state
// of Options > Logging > "Detailed" and the log's first line all follow from one reading,
// and a value (or a part of one) that names no level and no log target is said once.
#include <gtest/gtest.h>

#include "frame/menu.hpp"
#include "logging/log_control.hpp"
#include "logging/log_sink.hpp"
#include "logging/wall_clock.hpp"
#include "running_app.hpp"
#include "scoped_env.hpp"

namespace porvale::app::frame {
namespace {

using namespace std::chrono;

// One value of the variable and the three results that must agree with it. An unset variable
// (nullopt) and an empty one are separate cases. The filter is compared in the form the log
// control prints, so its parts may stand in another order than in the value.
struct Case {
  const char* label;
  std::optional<std::string> value;
  const char* filter;
  bool detailed;
  std::string first_line;  // empty: the log holds no line
};

// Matches the fixed clock set in the test: 2 January 2027 plus 3 hours and 4 microseconds.
const std::string kAt = "2027-01-02T03:00:00.000004Z ";
const std::string kStarted = kAt + " INFO Porvale started\n";
const std::string kNames =
    ": the levels are off, error, warn, info, debug, trace; the log targets app_lib, app_lib::dragout, "
    "transfer_engine, transfer_engine::device, transfer_engine::transfer, ui, libusb, glib, GLib-GIO, GLib-GObject, "
    "Gtk, Gdk";
// Fits only values that consist of one unknown word, which the line quotes both as the part left
// out and as the value. When some part is usable, the line says "is read as" instead.
std::string nothing_read(const std::string& word) {
  return kAt + " WARN PORVALE_LOG names no level or log target this program knows, so the log shows info lines, " +
         "leaving out \"" + word + "\" (no level or log target of that name)" + kNames + " value=\"" + word + "\"\n";
}

// The start-up line is an info line from outside the "ui" target, so "off" and "ui=debug" leave
// the log empty. Detailed is true as soon as one part asks for debug or trace. Levels are printed
// in lower case while targets keep their letters: "UI=Debug,Warn" gives "UI=debug,warn".
const Case kCases[] = {
    {"unset", std::nullopt, "info", false, kStarted},
    {"empty", "", "info", false, kStarted},
    {"Debug", "Debug", "debug", true, kStarted},
    {"TRACE", "TRACE", "trace", true, kStarted},
    {"off", "off", "off", false, ""},
    {"garbage", "garbage", "info", false, nothing_read("garbage")},
    {"debgu", "debgu", "info", false, nothing_read("debgu")},
    {"debugx", "debugx", "info", false, nothing_read("debugx")},
    {"a level and an engine target", "info,transfer_engine=trace", "transfer_engine=trace,info", true, kStarted},
    {"the page's lines only", "ui=debug", "ui=debug", true, ""},
    {"targets letter case aside", "UI=Debug,Warn", "UI=debug,warn", true, ""},
    {"a mistyped target beside a level", "info,transfer_engin=trace", "info", false,
     kAt + " WARN PORVALE_LOG is read as \"info\", leaving out \"transfer_engin=trace\" (\"transfer_engin\" is no log "
           "target)" + kNames + " value=\"info,transfer_engin=trace\"\n"},
    {"said even where the filter would hide it", "ui=debug,debgu", "ui=debug", true,
     kAt + " WARN PORVALE_LOG is read as \"ui=debug\", leaving out \"debgu\" (no level or log target of that name)" +
         kNames + " value=\"ui=debug,debgu\"\n"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class PorvaleLog : public ::testing::TestWithParam<Case> {};

TEST_P(PorvaleLog, TheFilterTheDetailAndTheFirstLineAgree) {
  const Case& c = GetParam();
  // As the program starts: the variable set, and read once.
  testing::ScopedEnv env("PORVALE_LOG", c.value);
  testing::RunningAppOptions options;
  options.porvale_log = c.value;
  options.adjust = [](Platform& platform) {
    platform.log_options.clock = std::make_shared<logging::FixedWallClock>(
        logging::WallTime{sys_days{year{2027} / 1 / 2}.time_since_epoch() + hours{3} + microseconds{4}});
  };
  testing::RunningApp running(std::move(options));
  ASSERT_TRUE(running.started());
  // The log has to be flushed before the backlog is read, or lines still on their way could be
  // missed.
  running.flush_log();
  const auto h = running.app().handle();

  EXPECT_EQ(h.state<logging::LogControl>()->current()->to_string(), c.filter);
  EXPECT_EQ(running.shell().menu_checked(menu_id::kLogDetailed), c.detailed);
  const auto backlog = h.state<logging::LogSink>()->backlog();
  // front() must not be called on an empty backlog, so "no line" is turned into the empty string
  // the cases use for it.
  EXPECT_EQ(backlog.empty() ? std::string() : backlog.front(), c.first_line);
  // Starts at the second line, since the first may rightly name the variable.
  for (std::size_t i = 1; i < backlog.size(); ++i)
    EXPECT_EQ(backlog[i].find("PORVALE_LOG"), std::string::npos) << "said once: " << backlog[i];
}

INSTANTIATE_TEST_SUITE_P(Values, PorvaleLog, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  // GoogleTest does not accept spaces or punctuation in these names, so they are left out: "the
  // page's lines only" becomes "thepageslinesonly". Labels must still differ once stripped,
  // because duplicate names are refused.
  for (const char* ch = info.param.label; *ch != 0; ++ch)
    if (std::isalnum(static_cast<unsigned char>(*ch))) name += *ch;
  return name;
});

}  // namespace
}  // namespace porvale::app::frame

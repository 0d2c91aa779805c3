// GLib's own messages (GTK's, WebKit's) reach the program's log ring at their mapped level.
#include <gtest/gtest.h>

#include <glib.h>

#include "logging/pipeline.hpp"
#include "shell/gtk/glib_logs.hpp"

namespace porvale::app::shell::gtk {
namespace {

// Sends three levels through g_log and reads them back from the ring: the warning comes out as
// WARN, the message as INFO, and the debug line falls below info and is dropped.
TEST(GlibLogs, AWarningReachesTheLogRingAtItsMappedLevel) {
  logging::LogPipelineOptions options;
  options.porvale_log = "info";
  auto pipeline = logging::build_log_pipeline(std::move(options));
  install_glib_log_writer(std::make_shared<logging::LibraryLogBridge>(pipeline.logger, logging::LevelFilter::Info));
  g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "a widget warned");
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "%s", "a widget said something");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "%s", "a widget mumbled");
  // Log lines are queued on their way to the sink, so the ring is read only after the flush.
  pipeline.guard.flush();
  const auto ring = pipeline.sink.backlog();
  // Gives the first ring line that holds the text, or an empty string, which fails both level
  // checks and satisfies the last one.
  const auto find = [&](std::string_view text) -> std::string {
    for (const auto& line : ring)
      if (line.find(text) != std::string::npos) return line;
    return {};
  };
  EXPECT_NE(find("a widget warned").find(" WARN a widget warned"), std::string::npos) << find("a widget warned");
  EXPECT_NE(find("a widget said something").find(" INFO a widget said"), std::string::npos);
  EXPECT_EQ(find("a widget mumbled"), "") << "below the filter";
}

}  // namespace
}  // namespace porvale::app::shell::gtk

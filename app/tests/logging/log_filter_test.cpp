/*
 * Checks the log filter from the text of a setting to the decision about a single event.
 * read_log_setting turns an optional text into a filter, a detail level and a possible notice
 * about what was left out; the filter then answers by level and target. Tables of cases cover the
 * parsing, the choice among several matching targets, the reach of a target and the special cap on
 * libusb. Later tests swap the filter at run time through a LogControl, which works only while the
 * shared FilterHandle is alive.
 */
#include <gtest/gtest.h>

#include "logging/log_control.hpp"
#include "logging/porvale_log.hpp"

namespace porvale::app::logging {
namespace {

using engine::Level;

// Each directive is taken or left out on its own; a value of which nothing is taken
// gives "info", and Detailed starts checked when the filter lets debug lines through.
TEST(LogFilter, ReadsPorvaleLogDirectiveByDirective) {
  struct Case {
    const char* label;
    // Unset is kept apart from empty, though both give info and no notice.
    std::optional<std::string> value;
    const char* filter;
    bool detailed;
    bool said;  // the log's first line names what was left out
  };
  // The filter's text is normalised: targets come first and the bare level last, with levels in
  // lower case and targets spelled as given. So info,app_lib=debug reads app_lib=debug,info, and
  // it counts as detailed because one target passes debug. An empty directive beside good ones is
  // passed over silently, while commas alone give a notice. Of two directives for one target the
  // later stays, whatever the letter case: ui=debug,UI=error leaves UI=error.
  const Case cases[] = {
      {"unset", std::nullopt, "info", false, false},
      {"empty", "", "info", false, false},
      {"warn", "warn", "warn", false, false},
      {"trace", "trace", "trace", true, false},
      {"a level in capitals", "TRACE", "trace", true, false},
      {"off", "off", "off", false, false},
      {"a target and its level", "app_lib=debug", "app_lib=debug", true, false},
      {"a target alone: every level", "transfer_engine::device", "transfer_engine::device=trace", true, false},
      {"a module path above targets", "transfer_engine=debug", "transfer_engine=debug", true, false},
      {"a target in capitals", "GTK=warn,ui=INFO", "GTK=warn,ui=info", false, false},
      {"a level and a target", "info,app_lib=debug", "app_lib=debug,info", true, false},
      {"spaces and an empty directive", " warn , ui=error ,", "ui=error,warn", false, false},
      {"a later directive for a target wins", "ui=debug,UI=error", "UI=error", false, false},
      {"a level that is no level", "app_lib=loud", "info", false, true},
      {"a target that is no log target", "verbose=debug,trace", "trace", true, true},
      {"the start of a target is no target", "app=debug", "info", false, true},
      {"a level as a target", "info,info=x", "info", false, true},
      {"a space inside a target", "app lib=debug", "info", false, true},
      {"no target before the =", "trace,=nonsense", "trace", true, true},
      {"a span", "app_lib[span]=debug", "info", false, true},
      {"commas only", ",", "info", false, true},
      {"words beside a level", "trace,not a directive", "trace", true, true},
      {"no level word", "TRACE!", "info", false, true},
      {"a word with a level in it", "debugx", "info", false, true},
      {"not utf-8", std::string("trace\xff"), "info", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto setting = read_log_setting(c.value);
    EXPECT_EQ(setting.filter.to_string(), c.filter);
    EXPECT_EQ(setting.detail, c.detailed ? LogDetail::Detailed : LogDetail::Normal);
    EXPECT_EQ(setting.notice.has_value(), c.said);
  }
}

TEST(LogFilter, MostSpecificMatchingTargetDecides) {
  // Device events match both target directives, and the longer one wins: a warning there is
  // refused although the bare level and transfer_engine would pass it.
  const auto f = read_log_setting("warn,transfer_engine=debug,transfer_engine::device=error").filter;
  struct Case {
    Level level;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {Level::Warn, "app_lib", true},
      {Level::Info, "app_lib", false},
      {Level::Debug, "transfer_engine::transfer", true},
      {Level::Trace, "transfer_engine::transfer", false},
      {Level::Warn, "transfer_engine::device", false},
      {Level::Error, "transfer_engine::device", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(f.enabled(c.level, c.target), c.enabled);
  }
  // The widest level of the three directives, whatever target it belongs to.
  EXPECT_EQ(f.max_level(), LevelFilter::Debug);

  const auto only_ui = read_log_setting("ui=info").filter;
  EXPECT_FALSE(only_ui.enabled(Level::Error, "app_lib"));  // no directive matches
  EXPECT_TRUE(only_ui.enabled(Level::Info, "ui"));

  // Letter case aside: GLib's domains are written as their libraries name them.
  const auto glib = read_log_setting("warn,glib=debug,gtk=error").filter;
  EXPECT_TRUE(glib.enabled(Level::Debug, "GLib-GIO"));
  // Gtk is held to errors by its own directive; Gdk has none here and falls back to warn, which
  // refuses info.
  EXPECT_FALSE(glib.enabled(Level::Warn, "Gtk"));
  EXPECT_FALSE(glib.enabled(Level::Info, "Gdk"));
}

// A target covers itself and the targets below it at "::", and `glib` GLib's own domains;
// a name that merely begins another covers nothing of it.
TEST(LogFilter, ATargetCoversAnotherOnlyAtItsEndOrAtAModulePath) {
  struct Case {
    const char* directives;
    const char* target;
    bool enabled;  // at debug
  };
  // No row has a bare level, so a target that is not covered gets no debug lines. A hyphen does
  // not extend a name in general: GLib-GIO passes under glib but GLib-Net does not, and the longer
  // GLib-GIO does not cover glib in return.
  const Case cases[] = {
      {"glib=debug", "glib", true},
      {"glib=debug", "GLib", true},
      {"glib=debug", "GLib-GIO", true},
      {"glib=debug", "GLib-GObject", true},
      {"glib=debug", "GLib-Net", false},
      {"glib=debug", "glibmm", false},
      {"glib=debug", "Gtk", false},
      {"GLib-GIO=debug", "GLib-GObject", false},
      {"GLib-GIO=debug", "glib", false},
      {"gdk=debug", "Gdk", true},
      {"gdk=debug", "GdkPixbuf", false},
      {"gtk=debug", "Gtk4", false},
      {"transfer_engine=debug", "transfer_engine::device", true},
      {"transfer_engine=debug", "transfer_engine_x", false},
      {"app_lib=debug", "app_lib::dragout", true},
      {"app_lib::drag=debug", "app_lib::dragout", false},
      {"ui=debug", "ui::", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directives) + " / " + c.target);
    EXPECT_EQ(read_log_setting(c.directives).filter.enabled(Level::Debug, c.target), c.enabled);
  }
}

// libusb says four debug lines every 200 ms while it polls: a bare level lets through only
// what it says up to info; naming libusb lets more through.
TEST(LogFilter, ABareLevelCapsLibusbAtInfoUnlessItIsNamed) {
  struct Case {
    const char* directives;
    Level level;
    bool enabled;
  };
  // The cap only lowers: a bare debug or trace stops at info for libusb, while a bare warn still
  // refuses info. Naming libusb, in capitals too, lifts it, and the name alone stands for trace.
  const Case cases[] = {
      {"debug", Level::Debug, false},     {"debug", Level::Info, true},       {"trace", Level::Trace, false},
      {"warn", Level::Info, false},       {"warn", Level::Warn, true},        {"debug,libusb=debug", Level::Debug, true},
      {"libusb", Level::Trace, true},     {"info,libusb=trace", Level::Trace, true},
      {"LIBUSB=debug", Level::Debug, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directives) + " at " + std::to_string(static_cast<int>(c.level)));
    EXPECT_EQ(read_log_setting(c.directives).filter.enabled(c.level, "libusb"), c.enabled);
  }
  // The program's own debug lines still pass a bare debug.
  EXPECT_TRUE(read_log_setting("debug").filter.enabled(Level::Debug, "app_lib"));
  // The cap also holds for a filter built straight from a level, not just for a parsed setting.
  EXPECT_FALSE(Filter(LevelFilter::Debug).enabled(Level::Debug, "libusb"));
}

TEST(LogFilter, DetailSwitchesReplaceEnvironmentDirectives) {
  auto handle = std::make_shared<FilterHandle>(read_log_setting(std::string("trace")).filter);
  // The control is given a weak pointer, so the shared handle has to stay alive here for the
  // switches to work.
  const LogControl control{std::weak_ptr<FilterHandle>(handle)};
  EXPECT_TRUE(handle->enabled(Level::Trace, "app_lib"));

  ASSERT_TRUE(set_log_detail(control, LogDetail::Normal));
  EXPECT_EQ(control.current()->to_string(), "info");
  EXPECT_FALSE(handle->enabled(Level::Debug, "app_lib"));
  EXPECT_TRUE(handle->enabled(Level::Info, "ui"));

  // Detailed means debug, so the trace level that the first setting asked for does not come back.
  ASSERT_TRUE(set_log_detail(control, LogDetail::Detailed));
  EXPECT_EQ(control.current()->to_string(), "debug");
  EXPECT_TRUE(handle->enabled(Level::Debug, "app_lib"));
  EXPECT_FALSE(handle->enabled(Level::Trace, "app_lib"));
}

TEST(LogFilter, ReloadFailsOncePipelineIsGone) {
  LogControl control;
  {
    // The handle dies with this block. The switch inside it succeeds, so the failure afterwards
    // comes from the expired pointer.
    auto handle = std::make_shared<FilterHandle>(Filter(LevelFilter::Info));
    control = LogControl{std::weak_ptr<FilterHandle>(handle)};
    EXPECT_TRUE(set_log_detail(control, LogDetail::Detailed));
  }
  const auto r = set_log_detail(control, LogDetail::Detailed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "subscriber no longer exists");
}

TEST(LogFilter, TextForms) {
  EXPECT_EQ(fmt_log_detail(LogDetail::Normal), "Normal");
  EXPECT_EQ(fmt_log_detail(LogDetail::Detailed), "Detailed");
  // These directives are the same texts the filter gives after each detail switch.
  EXPECT_EQ(log_detail_directive(LogDetail::Normal), "info");
  EXPECT_EQ(log_detail_directive(LogDetail::Detailed), "debug");
}

}  // namespace
}  // namespace porvale::app::logging

#include <gtest/gtest.h>

#include "logging/log_control.hpp"

namespace porvale::app::logging {
namespace {

using engine::Level;

TEST(LogFilter, ParsesDirectiveLists) {
  struct Case {
    const char* text;
    const char* parsed;  // nullptr: does not parse
  };
  const Case cases[] = {
      {"warn", "warn"},
      {"TRACE", "trace"},
      {"off", "off"},
      {"app_lib=debug", "app_lib=debug"},
      {"transfer_engine::device", "transfer_engine::device=trace"},
      {"info,app_lib=debug", "app_lib=debug,info"},
      {" warn , ui=error ,", "ui=error,warn"},
      {"info,info=x", nullptr},
      {"verbose=debug,trace", "verbose=debug,trace"},
      {"app_lib=loud", nullptr},
      {"app lib=debug", nullptr},
      {"app_lib[span]=debug", nullptr},
      {"=debug", nullptr},
      {"", nullptr},
      {",", nullptr},
      {"trace,not a directive", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto f = Filter::parse(c.text);
    if (c.parsed) {
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(f->to_string(), c.parsed);
    } else {
      EXPECT_FALSE(f.has_value());
    }
  }
}

TEST(LogFilter, MostSpecificMatchingTargetDecides) {
  const auto f = Filter::parse("warn,transfer_engine=debug,transfer_engine::device=error");
  ASSERT_TRUE(f);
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
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled);
  }
  EXPECT_EQ(f->max_level(), LevelFilter::Debug);

  const auto only_ui = Filter::parse("ui=info");
  ASSERT_TRUE(only_ui);
  EXPECT_FALSE(only_ui->enabled(Level::Error, "app_lib"));  // no directive matches
  EXPECT_TRUE(only_ui->enabled(Level::Info, "ui"));
}

TEST(LogFilter, FirstFilterFromPorvaleLog) {
  struct Case {
    const char* label;
    std::optional<std::string> value;
    const char* filter;
    bool detailed;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "info", false},
      {"warn", "warn", "warn", false},
      {"trace", "trace", "trace", true},
      {"invalid list containing trace", "trace,=nonsense", "debug", true},
      {"invalid list without debug or trace", "app_lib=loud", "info", false},
      {"valid with debug target", "app_lib=debug", "app_lib=debug", true},
      {"case-sensitive substrings", "TRACE!", "info", false},
      {"not utf-8", std::string("trace\xff"), "info", false},
      {"empty", "", "info", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(initial_filter(c.value).to_string(), c.filter);
    EXPECT_EQ(detailed_logging_from(c.value), c.detailed);
  }
}

TEST(LogFilter, DetailSwitchesReplaceEnvironmentDirectives) {
  auto handle = std::make_shared<FilterHandle>(initial_filter(std::string("trace")));
  const LogControl control{std::weak_ptr<FilterHandle>(handle)};
  EXPECT_TRUE(handle->enabled(Level::Trace, "app_lib"));

  ASSERT_TRUE(set_log_detail(control, LogDetail::Normal));
  EXPECT_EQ(control.current()->to_string(), "info");
  EXPECT_FALSE(handle->enabled(Level::Debug, "app_lib"));
  EXPECT_TRUE(handle->enabled(Level::Info, "ui"));

  ASSERT_TRUE(set_log_detail(control, LogDetail::Detailed));
  EXPECT_EQ(control.current()->to_string(), "debug");
  EXPECT_TRUE(handle->enabled(Level::Debug, "app_lib"));
  EXPECT_FALSE(handle->enabled(Level::Trace, "app_lib"));
}

TEST(LogFilter, ReloadFailsOncePipelineIsGone) {
  LogControl control;
  {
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
  EXPECT_EQ(log_detail_directive(LogDetail::Normal), "info");
  EXPECT_EQ(log_detail_directive(LogDetail::Detailed), "debug");
}

}  // namespace
}  // namespace porvale::app::logging

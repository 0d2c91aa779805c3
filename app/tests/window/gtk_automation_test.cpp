// WebKit's automation is accepted only when the program asks for it and WebKitWebDriver
// started the process; in every other case the window's view is an ordinary one.
#include <cstdlib>

#include "gtk_window.hpp"
#include "window/gtk_automation.hpp"
#include "porvale/engine/task_pool.hpp"

namespace porvale::app::shell::gtk {
namespace {

// Builds a window for each mix of the program's request and the driver's address, then asks WebKit
// whether the view is under automation. Each test sets the environment first, then the shell's
// permission, then creates the application and loads a small page whose step reads the result.
// Only the row with both the request and a non-empty address expects automation.
struct Case {
  const char* name;
  bool asked;
  const char* driver_address;  // WEBKIT_INSPECTOR_SERVER, or none
  bool automated;
};

constexpr Case kCases[] = {
    {"NotAskedNoDriver", false, nullptr, false},
    {"NotAskedUnderTheDriver", false, "127.0.0.1:0", false},
    {"AskedWithoutTheDriver", true, nullptr, false},
    {"AskedWithAnEmptyAddress", true, "", false},
    {"AskedUnderTheDriver", true, "127.0.0.1:0", true},
};

class AutomationTest : public testing::GtkWindowTest, public ::testing::WithParamInterface<Case> {
 protected:
  // The environment belongs to the whole process, so an address left behind would reach later
  // tests.
  void TearDown() override { ::unsetenv("WEBKIT_INSPECTOR_SERVER"); }
};

TEST_P(AutomationTest, ViewIsControlledOnlyWhenAskedUnderTheDriver) {
  const Case& c = GetParam();
  // A row without an address clears the variable explicitly, since the test process may have
  // inherited one.
  if (c.driver_address != nullptr)
    ::setenv("WEBKIT_INSPECTOR_SERVER", c.driver_address, 1);
  else
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  if (c.asked) allow_web_driver(*shell_);
  auto pool = std::make_shared<engine::TaskPool>(1);
  frame::Application app(shell_, frame::Services{pool, engine::Env{}});
  const auto context = testing::page_context("<!doctype html><title>t</title>", "1;");
  run_steps(app, context, {[&] {
              WebKitWebView* view = shell_->web_view();
              ASSERT_NE(view, nullptr);
              // WebKit returns a gboolean, an integer type; comparing with FALSE gives a real bool
              // to match against the row. The view and its context are checked separately and must
              // agree.
              EXPECT_EQ(webkit_web_view_is_controlled_by_automation(view) != FALSE, c.automated);
              EXPECT_EQ(webkit_web_context_is_automation_allowed(webkit_web_view_get_context(view)) != FALSE,
                        c.automated);
              next();
            }});
}

INSTANTIATE_TEST_SUITE_P(Gate, AutomationTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace porvale::app::shell::gtk

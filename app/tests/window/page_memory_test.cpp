// A window whose program has no module for its web process beside it (this test's own
// binary has none) runs as before, says once at Info which folder it looked in and why it
// loaded nothing, and answers the page's release_memory with no collection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "frame/dispatcher.hpp"
#include "gtk_window.hpp"
#include "porvale/engine/task_pool.hpp"
#include "porvale/testing/keeping_logger.hpp"

namespace porvale::app::testing {
namespace {

const char* kPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>Porvale</title>
<script type="module" src="/assets/index-test.js"></script>
</head><body></body></html>)";

std::string field(const engine::LogEvent& event, const std::string& name) {
  for (const auto& f : event.fields) {
    if (f.name == name) {
      if (const auto* shown = std::get_if<engine::Display>(&f.value)) return shown->text;
    }
  }
  return "<none>";
}

TEST_F(GtkWindowTest, AWindowWithoutItsModuleSaysSoOnceAndCollectsNothing) {
  auto logger = std::make_shared<porvale::testing::KeepingLogger>();
  engine::Env env;
  env.logger = logger;
  frame::Application app(shell_, frame::Services{std::make_shared<engine::TaskPool>(2), env});
  app.set_dispatcher(frame::make_dispatcher(frame::frame_commands()));
  run_steps(app, page_context(kPage, kBridgeScript),
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] { eval("call('r1', {kind: 'invoke', cmd: 'release_memory', args: {}}); 1", [](const std::string&) {}); },
                [&] { wait_for("window.r1"); },
                [&] {
                  eval("window.r1", [](const std::string& r) { EXPECT_EQ(js(r), js(R"({"ok": {"collected": false}})")); });
                },
            });
  std::size_t said = 0;
  for (const auto& event : logger->events()) {
    if (!event.message || event.message->find("loads no module into its web process") == std::string::npos) continue;
    ++said;
    EXPECT_EQ(event.level, engine::Level::Info);
    const std::string folder = field(event, "folder");
    EXPECT_NE(folder.find("/lib/porvale/web-process"), std::string::npos) << folder;
    EXPECT_EQ(field(event, "reason"), folder + ": No such file or directory");
  }
  EXPECT_EQ(said, 1u) << "said once";
}

}  // namespace
}  // namespace porvale::app::testing

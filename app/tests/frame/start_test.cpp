/*
 * Starts the application inside the test process through RunningApp and checks what a finished or
 * a failed start leaves behind. A test may first change the Platform or the options; constructing
 * RunningApp then performs the start. Results are read from the state values on the application's
 * handle, from the replies to call(), and from the events, dialogs and menus that shell()
 * recorded. Tests that look for log lines call flush_log() first.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <pthread.h>

#include "frame/about.hpp"
#include "frame/app_context.hpp"
#include "frame/menu.hpp"
#include "logging/log_control.hpp"
#include "logging/log_sink.hpp"
#include "logging/log_writer.hpp"
#include "transfers/running/active_transfers.hpp"
#include "session/session_state.hpp"
#include "frame/run.hpp"
#include "logging/log_paths.hpp"
#include "file_helpers.hpp"
#include "running_app.hpp"

namespace porvale::app::frame {
namespace {

using testing::RunningApp;

// Payloads that are not strings, such as null or true, are passed over before get is reached, and
// the text may stand anywhere in the line.
bool has_line(const std::vector<testing::RecordedEvent>& events, std::string_view text) {
  for (const auto& e : events)
    if (e.payload.is_string() && e.payload.get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

TEST(Start, RegistersEveryManagedValueAndStep) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  // The log's values and the menu's own, beside the session's checked below.
  const auto started = running.app().handle();
  EXPECT_NE(started.state<logging::LogSink>(), nullptr);
  EXPECT_NE(started.state<logging::LogWriterGuard>(), nullptr);
  EXPECT_NE(started.state<logging::LogControl>(), nullptr);
  EXPECT_NE(started.state<OptionItems>(), nullptr);

  // Each of the other steps registered what it does: the dialog service takes its calls,
  // the menu is built and its events heard, the setup step ran and the dispatcher
  // answers the commands.
  auto dialog = running.call("plugin:dialog|message", shell::Json{{"message", "m"}});
  // call() wraps one result in another, so the outer and then the inner one must hold before the
  // reply can be used.
  ASSERT_TRUE(dialog && *dialog);
  EXPECT_EQ(running.shell().dialogs_asked(), std::vector<std::string>{"message"});
  EXPECT_EQ(running.shell().menus_set(), 1u);
  // The event count is read straight after this, so on_main has to have run the lambda by the time
  // it returns.
  running.shell().on_main([&] { running.app().deliver_menu_event("show_log"); });
  EXPECT_EQ(running.shell().events_named("log:show").size(), 1u);
  running.flush_log();
  EXPECT_TRUE(has_line(running.shell().events_named("log:line"), "Porvale started"));
  auto devices = running.call("list_devices");
  ASSERT_TRUE(devices && *devices);

  auto h = running.app().handle();
  // Nothing above opened a session, list_devices included, so these values must still be as
  // registration left them: no device, no ejected flag, and counters at 0.
  EXPECT_FALSE(h.state<session::SessionSlot>()->device.has_value());
  EXPECT_FALSE(h.state<session::EjectedFlag>()->value.load());
  EXPECT_EQ(h.state<session::Connecting>()->count(), 0u);
  EXPECT_EQ(h.state<SessionEpoch>()->value.load(), 0u);
  EXPECT_EQ(h.state<transfers::ActiveTransfers>()->size(), 0u);
}

TEST(Start, SweepsTheTemporaryFolderFirst) {
  testing::TempFolder outer;
  std::filesystem::path dir;
  // The log of an instance that has ended.
  const std::string leftover = "porvale-session-" + std::to_string(testing::ended_process_id()) + ".log";
  testing::RunningAppOptions options;
  options.adjust = [&](Platform& p) {
    dir = outer.path();
    std::ofstream(dir / leftover) << "old";
    std::ofstream(dir / "Porvale Acknowledgements.txt") << "old";
    std::ofstream(dir / "keep.txt") << "keep";
    // The lambda copies dir, so it must be made after dir is assigned above; made earlier, it
    // would hand out an empty path.
    p.temp_dir = [dir] { return engine::Result<std::filesystem::path>(dir); };
  };
  RunningApp running(options);
  ASSERT_TRUE(running.started());
  EXPECT_FALSE(std::filesystem::exists(dir / leftover));
  EXPECT_FALSE(std::filesystem::exists(dir / "Porvale Acknowledgements.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
}

TEST(Start, LinesBeforeSetupAreInTheRingButNotSentAsEvents) {
  testing::RunningAppOptions options;
  options.adjust = [](Platform& p) {
    // The earlier hook is copied out before p.before_run is replaced; calling it through p inside
    // the new hook would call the new hook again.
    auto before = p.before_run;
    p.before_run = [before](Application& app) {
      engine::log(app.handle().env().log(), engine::Level::Info, "app_lib", "logged before setup");
      before(app);
    };
  };
  RunningApp running(options);
  ASSERT_TRUE(running.started());
  running.flush_log();
  auto backlog = running.call("log_backlog");
  ASSERT_TRUE(backlog && *backlog);
  const std::string ring = (*backlog)->dump();
  EXPECT_NE(ring.find("logged before setup"), std::string::npos);
  EXPECT_NE(ring.find("Porvale started"), std::string::npos);
  // The ring holds both lines, while the events hold just the one logged after setup, so a reader
  // of the events alone would miss the earlier line.
  const auto events = running.shell().events_named("log:line");
  EXPECT_TRUE(has_line(events, "Porvale started"));
  EXPECT_FALSE(has_line(events, "logged before setup"));
}

TEST(Start, FilterAboveInfoHidesTheStartLine) {
  struct Case {
    const char* label;
    std::optional<std::string> porvale_log;
    bool started_line;
  };
  // With "warn" the info-level start line is dropped, so the ring must lack it. The malformed text
  // does not stop the start but acts like the unset case, where the line is present.
  const Case cases[] = {
      {"unset", std::nullopt, true},
      {"warn", "warn", false},
      {"invalid_falls_back_to_info", "not a=filter=", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::RunningAppOptions options;
    options.porvale_log = c.porvale_log;
    RunningApp running(options);
    ASSERT_TRUE(running.started());
    running.flush_log();
    auto backlog = running.call("log_backlog");
    ASSERT_TRUE(backlog && *backlog);
    EXPECT_EQ((*backlog)->dump().find("Porvale started") != std::string::npos, c.started_line);
  }
}

TEST(Start, EventsGoOutOnceSetUp) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  EXPECT_EQ(running.shell().menus_set(), 1u);  // the shell realised the menu once
  auto h = running.app().handle();
  EXPECT_TRUE(h.emit("log:show", nullptr));
  EXPECT_TRUE(h.emit("options:show-hidden", true));
  EXPECT_FALSE(h.emit("log show", nullptr));  // not a valid event name
  EXPECT_FALSE(h.emit("", nullptr));
  const auto shown = running.shell().events_named("log:show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].payload.is_null());
  const auto hidden = running.shell().events_named("options:show-hidden");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].payload, true);
  EXPECT_TRUE(running.shell().events_named("log show").empty());
}

TEST(Start, ContextCarriesThePackageAndTheWindow) {
  shell::AssetTable assets;
  assets.assets.push_back({"/index.html", "text/html", {1, 2, 3}});
  testing::RunningAppOptions options;
  options.assets = assets;
  RunningApp running(options);
  ASSERT_TRUE(running.started());
  auto context = running.shell().context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->package.name, "Porvale");
  EXPECT_FALSE(context->package.version.empty());
  EXPECT_EQ(context->package.version, program_package().version);
  EXPECT_EQ(context->config.window.label, "main");
  EXPECT_EQ(context->config.window.width, 1000);
  EXPECT_EQ(context->config.window.height, 700);
  EXPECT_EQ(context->config.window.title, "Porvale");
  // Lookup is by the exact path: "/index.htm" is a prefix of a stored path and still finds
  // nothing.
  ASSERT_NE(context->assets.find("/index.html"), nullptr);
  EXPECT_EQ(context->assets.find("/index.htm"), nullptr);
}

TEST(Start, ContextFailureStopsWithStatus101) {
  shell::AssetTable broken;
  // This entry has no bytes, unlike the three-byte page in the test before, and a table holding it
  // makes the start fail.
  broken.assets.push_back({"/app.js", "text/javascript", {}});
  testing::RunningAppOptions options;
  options.assets = broken;
  RunningApp running(options);
  EXPECT_FALSE(running.started());
  // After a failed start, stop() is still called to get at the error, which carries the exit
  // status and the message.
  auto result = running.stop();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().exit_status, 101);
  EXPECT_NE(result.error().message.find("application context failed"), std::string::npos) << result.error().message;
}

TEST(Start, ContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  // stack is written on the other thread and read after the call, so the helper must finish that
  // thread before it returns. If the attributes cannot be read, stack stays 0 and the size check
  // below fails.
  auto ran = run_on_thread_with_stack(kContextThreadStack, [&] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
  });
  ASSERT_TRUE(ran);
  // At least, not exactly, since the system may give a thread more stack than was asked for. The
  // constant itself is checked next: 8 * 1024 * 1024 = 8388608.
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_EQ(kContextThreadStack, 8388608u);
}

}  // namespace
}  // namespace porvale::app::frame

/*
 * Exercises an Application against a TestShell: handing jobs to the main thread, rejecting unknown
 * commands, answering dialog commands from scripted answers and sending file drops to the page.
 * Each test builds its own Fixture, so scripts, events and a stopped loop never leak from one test
 * to another. Commands go in through the shell's call and come back in two layers, the outer one
 * telling whether an answer arrived and the inner one holding the result or the error text.
 */
#include "frame/application.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "frame/dialog_service.hpp"
#include "test_shell.hpp"

namespace porvale::app::frame {
namespace {

using testing::TestShell;

// The shell is declared before the app because the app's initialiser uses it; members are built in
// declaration order. The dialog plugin is registered once both exist, which is what makes the
// `plugin:dialog|...` names answerable.
struct Fixture {
  std::shared_ptr<TestShell> shell = std::make_shared<TestShell>();
  Application app{shell, Services{std::make_shared<engine::TaskPool>(2), engine::Env{}}};
  Fixture() { app.register_plugin("dialog", dialog_service); }
};

TEST(Application, RunOnMainRunsInlineThereAndPostsElsewhere) {
  Fixture f;
  auto h = f.app.handle();
  std::atomic<bool> on_main{false};
  ASSERT_TRUE(h.run_on_main([&] { on_main = f.shell->on_main_thread(); }));
  // The empty job queues behind the one posted above, so once it has run the flag has been written
  // and can be read.
  f.shell->on_main([] {});  // drains the loop
  EXPECT_TRUE(on_main);

  bool inline_ran = false;
  f.shell->on_main([&] {
    // The check sits inside the same main-thread job: a posted job could only start after this one
    // returned, so a true flag here proves an inline run.
    ASSERT_TRUE(h.run_on_main([&] { inline_ran = true; }));
    EXPECT_TRUE(inline_ran) << "ran before run_on_main returned";
  });
  EXPECT_TRUE(inline_ran);
}

TEST(Application, AwaitMainCarriesTheAnswerBack) {
  Fixture f;
  auto h = f.app.handle();
  // The job answers 7 on the main thread and -1 elsewhere, so the one value shows both where it
  // ran and that it came back.
  auto answer = h.await_main<int>([&](std::function<void(int)> done) { done(f.shell->on_main_thread() ? 7 : -1); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 7);

  // A job that lets go of its answer without answering does not hang the caller.
  auto dropped = h.await_main<int>([](std::function<void(int)>) {});
  EXPECT_FALSE(dropped);

  // On the main thread itself the job runs inline.
  f.shell->on_main([&] {
    auto inline_answer = h.await_main<int>([](std::function<void(int)> done) { done(3); });
    ASSERT_TRUE(inline_answer);
    EXPECT_EQ(*inline_answer, 3);
  });

  // A loop that takes no more jobs fails the wait instead of hanging.
  f.shell->stop_loop();
  // This case comes last because the stopped loop serves no further jobs for this fixture.
  EXPECT_FALSE(h.await_main<int>([](std::function<void(int)> done) { done(1); }));
}

TEST(Application, CallsNobodyTakesAreRejected) {
  Fixture f;
  auto r = f.shell->call(f.app, "whatever");
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error(), "command whatever not found");
}

TEST(DialogService, AnswersFromTheShellsDialogs) {
  Fixture f;
  struct Case {
    const char* label;
    const char* command;
    const char* args;
    testing::DialogScript script;
    const char* result;  // JSON, or "!" + error text
  };
  const Case cases[] = {
      {"open_one", "plugin:dialog|open", "{}", shell::PathsAnswer(std::vector<std::string>{"/a", "/b"}), R"("/a")"},
      {"open_many", "plugin:dialog|open", R"({"multiple": true})", shell::PathsAnswer(std::vector<std::string>{"/a", "/b"}),
       R"(["/a","/b"])"},
      {"open_cancelled", "plugin:dialog|open", R"({"directory": true})", shell::PathsAnswer(std::nullopt), "null"},
      {"save", "plugin:dialog|save", R"({"defaultPath": "a.jpg"})", shell::PathAnswer(std::string("/d/a.jpg")), R"("/d/a.jpg")"},
      {"save_failed", "plugin:dialog|save", "{}", shell::PathAnswer(tl::unexpected(std::string("no portal"))), "!no portal"},
      {"message", "plugin:dialog|message", R"({"message": "Done", "kind": "error"})", shell::ShellStatus{}, "null"},
      {"ask_yes", "plugin:dialog|ask", R"({"message": "Delete?", "title": "Delete"})", shell::AskAnswer(true), "true"},
      {"ask_no", "plugin:dialog|ask", R"({"message": "Delete?"})", shell::AskAnswer(false), "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    f.shell->script(c.script);
    auto r = f.shell->call(f.app, c.command, shell::Json::parse(c.args));
    ASSERT_TRUE(r);
    // The leading mark selects the error branch and is skipped in the comparison: "!no portal"
    // expects the error "no portal".
    if (c.result[0] == '!') {
      ASSERT_FALSE(*r);
      EXPECT_EQ(r->error(), c.result + 1);
    } else {
      ASSERT_TRUE(*r) << r->error();
      EXPECT_EQ((*r)->dump(), c.result);
    }
  }
  auto bad = f.shell->call(f.app, "plugin:dialog|message", shell::Json::parse(R"({"message": "m", "kind": "loud"})"));
  ASSERT_TRUE(bad && !*bad);
  EXPECT_EQ(bad->error(),
            "invalid args `kind` for command `plugin:dialog|message`: unknown variant `loud`, expected one of `info`, "
            "`warning`, `error`");
}

TEST(Application, FileDropsReachThePage) {
  Fixture f;
  f.app.deliver_file_drop(shell::FileDrop{shell::FileDropKind::Enter, {"/x"}, 1, 2});
  f.app.deliver_file_drop(shell::FileDrop{shell::FileDropKind::Drop, {"/x", "/y"}, 3, 4});
  auto events = f.shell->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, kDragEnterEvent);
  EXPECT_EQ(events[1].name, kDragDropEvent);
  // The position is given as the integers 3 and 4 but must reach the page as floating point, 3.0
  // and 4.0.
  EXPECT_EQ(events[1].payload.dump(), R"({"paths":["/x","/y"],"position":{"x":3.0,"y":4.0}})");
}

}  // namespace
}  // namespace porvale::app::frame

// Starting a drag: the empty list, the epoch stamped on every Object, the promised names
// and kinds in list order, the hand-over to the main thread from it and from elsewhere,
// and the failures of the hand-over and of the window shell.
#include <thread>

#include "transfers/dragout/drag_session.hpp"
#include "dragout_fixture.hpp"
#include "transfers/commands.hpp"

namespace porvale::app::testing {
namespace {

using StartDragTest = DragOutTest;

TEST_F(StartDragTest, AnEmptyListIsRefusedWithoutMainThreadWork) {
  EXPECT_EQ(error_of(start_drag(shell::Json::array())), "There is nothing to drag.");
  EXPECT_EQ(shell->drags_started(), 0u);
}

// Calls the command directly because the fixture's start_drag writes a storage id into each
// element, which does not work on this value: a single record where a list is expected. Only the
// start of the error is compared, as the rest is the reader's wording.
TEST_F(StartDragTest, ARecordThatDoesNotReadIsRefusedWithTheReadersText) {
  auto r = shell->call(*app, "start_drag_out", shell::Json{{"objects", shell::Json{{"name", "x"}}}});
  EXPECT_TRUE(error_of(r).starts_with("invalid args `objects` for command `start_drag_out`: ")) << error_of(r);
  EXPECT_EQ(shell->drags_started(), 0u);
}

// No session is opened, so starting a drag needs none. The slash and the colon of "a/b:c.txt" each
// become an underscore, giving "a_b_c.txt", so the name cannot add a folder level to the promised
// path.
TEST_F(StartDragTest, PromisesOneSafeNamePerObjectInListOrder) {
  shell::Json objects = shell::Json::array({drag_object(1, "DCIM", true, 1), drag_object(2, "a/b:c.txt", false, 2),
                              drag_object(3, "d.jpg", false, 3)});
  auto r = start_drag(objects);
  // The answer may be missing, and an answer that is there may hold an error; both are ruled out
  // before the double dereference below takes the value.
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ(**r, shell::Json(nullptr));
  auto drag = shell->last_drag();
  ASSERT_TRUE(drag.has_value());
  ASSERT_EQ(drag->items.size(), 3u);
  const std::vector<std::pair<std::string, bool>> expected = {{"DCIM", true}, {"a_b_c.txt", false}, {"d.jpg", false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drag->items[i].name, expected[i].first);
    EXPECT_EQ(drag->items[i].is_folder, expected[i].second);
  }
  EXPECT_TRUE(events("dragout:run").empty());  // nothing is downloaded before a drop
}

TEST_F(StartDragTest, StampsTheCurrentEpochOverWhatThePageSent) {
  connect();
  const auto h = add_file("a.txt", "alpha");
  shell::Json record = drag_object(h, "a.txt", false, 5);
  // The fixture's start_drag leaves this field in place. Were 7 kept, it would differ from the
  // session's 3 and the drop would be refused as older than a reconnect, so the written file
  // proves the overwrite.
  record["epoch"] = 7;  // the session's epoch is 3
  ASSERT_TRUE(*start_drag(shell::Json::array({record})));
  auto answer = drop(0, (tmp / "a.txt").string());
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->has_value()) << answer->error();
  EXPECT_EQ(read_file(tmp / "a.txt"), "alpha");
}

TEST_F(StartDragTest, AnswersFromAnotherThreadThroughTheMainLoop) {
  // The dispatcher of the test shell runs on its main thread (the hand-over then runs
  // inline); here the command runs elsewhere and its job is posted.
  shell::Json objects = shell::Json::array({drag_object(4, "x.bin", false, 1)});
  objects[0]["storage_id"] = storage;
  auto r = transfers::start_drag_out(app->handle(), objects, epoch);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The drag has already begun when the call returns, so start_drag_out waits for its posted job
  // and does not merely queue it.
  EXPECT_EQ(shell->drags_started(), 1u);
}

TEST_F(StartDragTest, ReportsAMainLoopThatNoLongerTakesJobs) {
  shell->stop_loop();
  auto r = transfers::start_drag_out(app->handle(), shell::Json::array({drag_object(4, "x.bin", false, 1)}), epoch);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Could not reach the main thread: the main loop is no longer running");
  EXPECT_EQ(shell->drags_started(), 0u);
}

// The shell's text comes back without a prefix, unlike a failed hand-over, which puts "Could not
// reach the main thread" before its reason.
TEST_F(StartDragTest, PassesTheWindowShellsRefusalOnUnchanged) {
  shell->fail_drags_with("The drag has no mouse event to attach to.");
  EXPECT_EQ(error_of(start_drag(shell::Json::array({drag_object(4, "x.bin", false, 1)}))),
            "The drag has no mouse event to attach to.");
  EXPECT_TRUE(events("dragout:run").empty());
}

// begin_drag_session does not hand itself over: called straight from the test's thread, it must
// refuse instead of posting a job.
TEST_F(StartDragTest, BeginningADragOffTheMainThreadIsRefused) {
  transfers::DragObject object;
  object.name = "x";
  auto r = transfers::dragout::begin_drag_session(app->handle(), {object});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Not on the main thread.");
  EXPECT_EQ(shell->drags_started(), 0u);
}

// A window shell whose main loop accepts jobs and loses them unrun.
class LosingShell final : public shell::Shell {
 public:
  shell::ShellStatus run(frame::Application&, const shell::AppContext&) override { return {}; }
  // Answering false forces the hand-over through post_to_main; with true the work would run inline
  // and no job could be lost.
  [[nodiscard]] bool on_main_thread() const override { return false; }
  shell::ShellStatus post_to_main(std::function<void()> job) override {
    // Clearing the function destroys the closure with all it captured, and the success returned
    // below hides the loss, so posting itself gives the caller no error.
    job = nullptr;  // dropped without running
    return {};
  }
  shell::ShellStatus emit_to_page(std::string_view, const std::string&) override { return {}; }
  void set_menu(const frame::MenuModel&) override {}
  [[nodiscard]] std::optional<bool> menu_checked(std::string_view) const override { return std::nullopt; }
  void set_menu_checked(std::string_view, bool) override {}
  void open_dialog(const shell::OpenDialogOptions&, std::function<void(shell::PathsAnswer)>) override {}
  void save_dialog(const shell::SaveDialogOptions&, std::function<void(shell::PathAnswer)>) override {}
  void message_dialog(const shell::MessageDialogOptions&, std::function<void(shell::ShellStatus)>) override {}
  void ask_dialog(const shell::AskDialogOptions&, std::function<void(shell::AskAnswer)>) override {}
  void ask_three(const shell::ThreeButtonOptions&, std::function<void(shell::ChoiceAnswer)>) override {}
  shell::ShellStatus start_drag(shell::DragOutRequest) override { return {}; }
  shell::ShellStatus reveal_path(const std::string&) override { return {}; }
  shell::ShellStatus open_path(const std::string&) override { return {}; }
};

// This shell's start_drag would report success, so the error can only come from the hand-over.
TEST(StartDragHandOverTest, AJobTheMainLoopLosesIsReportedNotAwaitedForever) {
  frame::Application app(std::make_shared<LosingShell>(), frame::Services{});
  transfers::DragObject object;
  object.name = "x";
  auto r = transfers::dragout::run_drag_on_main_thread(app.handle(), {object});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "The main thread did not answer.");
}

}  // namespace
}  // namespace porvale::app::testing

/*
 * Checks the ask_three command from the page's arguments to the dialog options the shell receives
 * and back to the JSON answer. Each dialog answer is scripted before the command is called, and
 * the recorded options show what was asked. The last test bypasses the page call to reach the
 * handler with a stopped loop.
 */
#include <gtest/gtest.h>

#include "transfers/commands.hpp"
#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::error_of;
using testing::TransferTest;

using AskThree = TransferTest;

shell::Json question(std::vector<std::string> buttons, std::string title = "Folder exists",
              std::string message = "Merge or keep both?") {
  return shell::Json{{"title", std::move(title)}, {"message", std::move(message)}, {"buttons", std::move(buttons)}};
}

TEST_F(AskThree, AnswersTheChosenIndexAsABareNumber) {
  const std::vector<std::string> labels{"Merge", "Keep Both", "Cancel"};
  struct Case {
    const char* label;
    std::vector<std::string> buttons;
    std::size_t shell_answer;
    std::string json;
  };
  // An index past the last button comes back as the last one: 5 with three labels gives 2. With no
  // labels there is no last index, and 3 gives 0.
  const Case cases[] = {
      {"keep_both", labels, 1, "1"},
      {"first", labels, 0, "0"},
      {"beyond_the_buttons", labels, 5, "2"},
      {"no_buttons", {}, 3, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    shell->script(shell::ChoiceAnswer(c.shell_answer));
    auto r = call("ask_three", question(c.buttons));
    // The first test is for an answer having come at all, the second for it being a success.
    ASSERT_TRUE(r && *r) << error_of(r);
    EXPECT_EQ((*r)->dump(), c.json);
    auto asked = shell->last_three_button();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->buttons, c.buttons);
  }
  EXPECT_EQ(shell->last_three_button()->title, "Folder exists");
  EXPECT_EQ(shell->last_three_button()->message, "Merge or keep both?");
}

TEST_F(AskThree, EmptyTextsAreStillAsked) {
  shell->script(shell::ChoiceAnswer(std::size_t{0}));
  auto r = call("ask_three", question({"OK"}, "", ""));
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ(shell->last_three_button()->title, "");
  EXPECT_EQ(shell->dialogs_asked(), std::vector<std::string>{"ask_three"});
}

TEST_F(AskThree, FailuresOfTheDialogAndOfTheLoopAreTheAnswer) {
  shell->script(shell::ChoiceAnswer(tl::unexpected(std::string("the alert failed"))));
  EXPECT_EQ(error_of(call("ask_three", question({"A", "B"}))), "the alert failed");

  // A loop that takes no more jobs: the shell's own text, at once, and no dialog is
  // shown. (The test shell delivers page calls on that loop too, so the handler is
  // called directly.)
  shell->stop_loop();
  std::optional<shell::CommandResult> answer;
  // The reply writes to a local of this test, and the next line reads it without waiting, so the
  // handler has to answer before it returns.
  ask_three(app->handle(), {"t", "m", {"A", "B"}}, frame::LaterReply([&](shell::CommandResult r) { answer = r; }));
  ASSERT_TRUE(answer) << "the failed post was not answered at once";
  EXPECT_EQ(error_of(answer), "the main loop is no longer running");
  // The one dialog is the scripted failure above; the refused post added none.
  EXPECT_EQ(shell->dialogs_asked().size(), 1u);
}

}  // namespace
}  // namespace porvale::app::transfers

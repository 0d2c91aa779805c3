// What the window hands the page whatever the text, and what its questions answer when
// it closes.
#include <future>

#include "gtk_window.hpp"
#include "transfers/commands.hpp"

namespace porvale::app::shell::gtk {
namespace {

using testing::GtkWindowTest;
using testing::js;
using testing::kBridgeScript;
using testing::page_context;

// Runs a small page against commands that answer from pool threads, to check text that is not
// UTF-8 on its way to the page and questions still unanswered when the window goes. A call from
// the page reaches the dispatcher in ExitApp, which hands the reply to a task or to a question.
// The result comes back as window.r1 and the like, or through a promise that is read once the loop
// has ended.
const char* kPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>Porvale</title>
<script type="module" src="/assets/index-test.js"></script>
</head><body></body></html>)";

// True while one of the window's questions is on screen.
bool question_shown() {
  // A dialog counts only once it is visible, so a wait on this does not end on one made but not
  // yet shown. The list is the caller's to free; the windows in it are not.
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* w = windows; w != nullptr; w = w->next)
    shown = shown || (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)));
  g_list_free(windows);
  return shown;
}

// A device's name that is not UTF-8, as a listing may carry it.
const std::string kBadName = "IMG\xff\xfe.jpg";

// Commands that answer from the pool's threads, as the program's do.
struct ExitApp {
  // The pool is declared before the app and so is made first; the app's services copy that
  // pointer, which would not be set yet the other way round.
  explicit ExitApp(std::shared_ptr<GtkShell> shell)
      : pool(std::make_shared<engine::TaskPool>(2)), app(shell, frame::Services{pool, engine::Env{}}) {
    app.set_dispatcher([this](PageCall& call, const frame::AppHandle& handle) {
      if (call.name == "bad_reply") {
        // The reply is moved into the task because the task may run after the dispatcher has
        // returned, when `call` can be gone.
        handle.spawn([reply = std::move(call.reply)] { reply(Json{{"name", kBadName}}); });
        return true;
      }
      if (call.name == "bad_error") {
        handle.spawn([reply = std::move(call.reply)] { reply(tl::unexpected("Could not read " + kBadName)); });
        return true;
      }
      if (call.name == "bad_event") {
        handle.spawn([reply = std::move(call.reply), handle] {
          (void)handle.emit("walk:chunk", Json{{"entries", Json::array({Json{{"name", kBadName}}})}});
          reply(nullptr);
        });
        return true;
      }
      if (call.name == "ask_three") {
        transfers::ask_three(handle, {"Taken", "Merge?", {"Merge", "Keep Both", "Cancel"}},
                             frame::LaterReply([this, reply = std::move(call.reply)](CommandResult answer) {
                               // The answer is copied into the promise before it is moved into the
                               // reply; the other order would record a moved-from value. A promise
                               // takes one value, so a test may ask this question once.
                               asked.set_value(answer);
                               reply(std::move(answer));
                             }));
        return true;
      }
      return false;
    });
  }
  std::promise<CommandResult> asked;
  std::shared_ptr<engine::TaskPool> pool;
  frame::Application app;
};

TEST_F(GtkWindowTest, TextsThatAreNotUtf8ReachThePageWithReplacementCharacters) {
  ExitApp t(shell_);
  const auto context = page_context(kPage, kBridgeScript);
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] {
                  eval("call('r1', {kind: 'invoke', cmd: 'bad_reply', args: {}});"
                       "call('r2', {kind: 'invoke', cmd: 'bad_error', args: {}});"
                       "call('r3', {kind: 'invoke', cmd: 'bad_event', args: {}}); 1",
                       [](const std::string&) {});
                },
                [&] { wait_for("window.r1 && window.r2 && window.r3 && window.events.length === 1"); },
                [&] {
                  eval("[window.r1, window.r2, window.events]", [](const std::string& r) {
                    // Neither 0xff nor 0xfe can occur in UTF-8, so each becomes a U+FFFD of its
                    // own: two bad bytes, two replacement characters, with IMG and .jpg around
                    // them unchanged.
                    EXPECT_EQ(js(r), js(R"([{"ok": {"name": "IMG\ufffd\ufffd.jpg"}},
                                            {"err": "Could not read IMG\ufffd\ufffd.jpg"},
                                            [["walk:chunk", {"entries": [{"name": "IMG\ufffd\ufffd.jpg"}]}]]])"));
                  });
                },
            });
}

TEST_F(GtkWindowTest, AQuestionOpenWhenTheWindowClosesAnswersAsClosed) {
  ExitApp t(shell_);
  auto asked = t.asked.get_future();
  const auto context = page_context(kPage, kBridgeScript);
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] { eval("call('r1', {kind: 'invoke', cmd: 'ask_three', args: {}}); 1", [](const std::string&) {}); },
                // The question is up (nothing answers it).
                [&] { wait_until(question_shown, "the question's dialog"); },
                [&] { shell_->quit(); },
            });
  // The bounded wait turns an unanswered question into a failure, where get() alone would block
  // for good.
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the question never answered";
  auto answer = asked.get();
  ASSERT_TRUE(answer) << answer.error();
  // Labels count from 0: Merge 0, Keep Both 1, Cancel 2.
  EXPECT_EQ(*answer, Json(2)) << "closed, the question answers with its last button";
}

TEST_F(GtkWindowTest, AQuestionPostedAsTheLoopEndsAnswersAsClosed) {
  ExitApp t(shell_);
  std::promise<ChoiceAnswer> answered;
  auto answer = answered.get_future();
  const auto context = page_context(kPage, kBridgeScript);
  run_steps(t.app, context,
            {
                [&] {
                  // Queued behind the close: it runs once the window is gone.
                  ASSERT_TRUE(shell_->post_to_main([&] {
                    // Asked of the shell directly, so the answer is an index and not JSON; with
                    // two labels the last is 1.
                    shell_->ask_three({"Taken", "Merge?", {"Merge", "Cancel"}},
                                      [&](ChoiceAnswer a) { answered.set_value(std::move(a)); });
                  }));
                  shell_->quit();
                },
            });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the question never answered";
  auto choice = answer.get();
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(*choice, 1u);
}

}  // namespace
}  // namespace porvale::app::shell::gtk

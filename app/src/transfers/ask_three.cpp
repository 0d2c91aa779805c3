// "ask_three": a warning alert with the page's title, message and button labels, shown on
// the main thread. The command's task only posts it: the alert's job answers the call, so
// no worker waits while the user decides.
#include <algorithm>
#include <utility>

#include "transfers/commands.hpp"

namespace porvale::app::transfers {
namespace {

// The alert's job on the main thread. It holds the reply: a job dropped without running,
// or a dialog that lets go of it unanswered, answers "channel closed".
void run_ask_three_alert(const frame::AppHandle& app, const shell::ThreeButtonOptions& options,
                         frame::LaterReply reply) {
  shell::Shell& shell = app.shell();
  if (!shell.on_main_thread()) return reply(tl::unexpected(std::string("not on the main thread")));
  const std::size_t count = options.buttons.size();
  shell.ask_three(options, [reply = std::move(reply), count](shell::ChoiceAnswer choice) {
    if (!choice) return reply(tl::unexpected(std::move(choice.error())));
    // Any response that names no button counts as the last one, which the page makes
    // its "Cancel" (0 when there are no buttons).
    const std::size_t last = count == 0 ? 0 : count - 1;
    reply(shell::Json(static_cast<std::uint64_t>(std::min(*choice, last))));
  });
}

}  // namespace

void ask_three(const frame::AppHandle& app, shell::ThreeButtonOptions question, frame::LaterReply reply) {
  // Posted even from the main thread: nothing waits for the job, so it runs once the
  // caller has returned.
  auto posted = app.shell().post_to_main([app, question = std::move(question), reply]() {
    run_ask_three_alert(app, question, reply);
  });
  if (!posted) reply(tl::unexpected(posted.error()));
}

}  // namespace porvale::app::transfers

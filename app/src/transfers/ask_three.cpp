// "ask_three": a warning alert with the page's title, message and button labels, shown on
// the main thread while the command's task waits for the choice on a one-shot channel.
#include <memory>
#include <utility>

#include "transfers/commands.hpp"
#include "porvale/engine/channel.hpp"

namespace porvale::app::transfers {
namespace {

// The alert's job on the main thread. It owns the only sender: a job dropped without
// running, or one that ends without answering, closes the channel.
void run_ask_three_alert(const frame::AppHandle& app, shell::ThreeButtonOptions options,
                         std::shared_ptr<engine::Sender<shell::ChoiceAnswer>> reply) {
  shell::Shell& shell = app.shell();
  if (!shell.on_main_thread()) {
    reply->send(tl::unexpected(std::string("not on the main thread")));
    return;
  }
  const std::size_t count = options.buttons.size();
  shell.ask_three(options, [reply = std::move(reply), count](shell::ChoiceAnswer choice) {
    // Any response that names no button counts as the last one, which the page makes
    // its "Cancel" (0 when there are no buttons).
    const std::size_t last = count == 0 ? 0 : count - 1;
    if (choice && *choice > last) choice = last;
    reply->send(std::move(choice));
  });
}

}  // namespace

shell::CommandResult ask_three(const frame::AppHandle& app, std::string title, std::string message, std::vector<std::string> buttons) {
  auto [sender, receiver] = engine::make_channel<shell::ChoiceAnswer>();
  auto reply = std::make_shared<engine::Sender<shell::ChoiceAnswer>>(std::move(sender));
  shell::ThreeButtonOptions options{std::move(title), std::move(message), std::move(buttons)};
  auto posted = app.run_on_main(
      [app, options = std::move(options), reply = std::move(reply)]() mutable {
        run_ask_three_alert(app, std::move(options), std::move(reply));
      });
  if (!posted) return tl::unexpected(posted.error());

  auto answer = receiver.recv();
  if (!answer) return tl::unexpected(std::string("channel closed"));
  if (!*answer) return tl::unexpected(std::move(answer->error()));
  return shell::Json(static_cast<std::uint64_t>(**answer));
}

}  // namespace porvale::app::transfers

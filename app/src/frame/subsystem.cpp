/*
 * Joins the frame's own commands with those of each part, in the order given, into the
 * application's one dispatcher.
 */
#include "frame/subsystem.hpp"

namespace porvale::app::frame {

void register_commands(Application& app, const std::vector<Subsystem>& parts) {
  std::vector<Command> commands = frame_commands();
  for (const auto& part : parts) commands.insert(commands.end(), part.commands.begin(), part.commands.end());
  app.set_dispatcher(make_dispatcher(std::move(commands)));
}

}  // namespace porvale::app::frame

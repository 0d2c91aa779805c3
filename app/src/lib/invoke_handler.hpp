// The command dispatcher: routes the 24 page commands by exact name, reads each call's
// injected values and arguments in a fixed order, runs twenty commands as tasks on the
// pool and four inside the dispatcher, and answers through the call's reply.
#pragma once

#include <array>
#include <string_view>

#include "shell/application.hpp"

namespace porvale::app {

enum class RunsAs { Task, Dispatcher };

struct CommandSpec {
  std::string_view name;
  RunsAs runs_as;
};

// The 24 commands in the order of the page's command table.
extern const std::array<CommandSpec, 24> kCommands;

// True when `call.name` is one of the 24 (the reply is then delivered, now or later);
// false for any other name, leaving the call untouched for the shell to reject.
bool invoke_handler(PageCall& call, const AppHandle& app);

}  // namespace porvale::app

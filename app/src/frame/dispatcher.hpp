// The command dispatcher: routes page commands by exact name to the commands the parts of
// the program register (each with where it runs and its runner), runs the task commands
// on their lane and the others inside the dispatcher, and answers through the call's
// reply, at once or, for a command that starts work answering later, when that work does.
#pragma once

#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/application.hpp"
#include "frame/arg_readers.hpp"
#include "frame/later_reply.hpp"

namespace porvale::app::frame {

// Where a command runs. A Task works on the open session's device and runs on the device
// lane, where it may wait as long as the phone does. A ConnectTask opens a session and
// runs on the connect lane, so the requests a frozen phone still holds on the device lane
// never keep a new session from opening. A LocalTask never waits on the device beyond a
// limit of its own (an eject waits at most for CloseSession's) and runs on the local
// lane, so it answers while the phone is frozen. A Dispatcher command runs to its end
// inside the dispatcher.
enum class RunsAs { Task, ConnectTask, LocalTask, Dispatcher };

// Reads a call's injected values and arguments in a fixed order, then runs the command.
using Runner = shell::CommandResult (*)(const AppHandle&, const ArgReader&);
// Reads them the same way and starts work that answers later through `reply` (a question
// waiting for the user), so the worker is free again once the work has started.
using Starter = void (*)(const AppHandle&, const ArgReader&, LaterReply reply);

struct Command {
  std::string_view name;
  RunsAs runs_as;
  std::variant<Runner, Starter> runner;
};

// The frame's own commands: the log's export, backlog and the page's log lines.
[[nodiscard]] std::vector<Command> frame_commands();

// A dispatcher over `commands`: true when `call.name` is one of them (the reply is then
// delivered, now or later); false for any other name, leaving the call untouched for the
// shell to reject.
[[nodiscard]] Dispatcher make_dispatcher(std::vector<Command> commands);

// The managed value of type T for a command, or the text that rejects the call.
template <class T>
Read<std::shared_ptr<T>> inject(const AppHandle& app, std::string_view key, std::string_view command) {
  auto value = app.state<T>();
  if (!value) return tl::unexpected(unmanaged_text(key, command));
  return value;
}

}  // namespace porvale::app::frame

// Unwraps a Read<T> into `var`, or returns its rejection text from the enclosing runner.
#define PV_READ(var, expr)                                               \
  auto var##_read = (expr);                                              \
  if (!var##_read) return tl::unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

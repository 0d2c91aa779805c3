// The command dispatcher: routes page commands by exact name to the commands the parts of
// the program register (each with where it runs and its runner), runs the task commands
// on their lane and the others inside the dispatcher, and answers through the call's reply.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "frame/application.hpp"
#include "frame/arg_readers.hpp"

namespace porvale::app::frame {

// Where a command runs. A Task may reach the device and runs on the device lane, where
// it may wait as long as the phone does; a LocalTask never touches the open session's
// device and runs on the local lane, so it answers while the phone is frozen; a
// Dispatcher command runs to its end inside the dispatcher.
enum class RunsAs { Task, LocalTask, Dispatcher };

// Reads a call's injected values and arguments in a fixed order, then runs the command.
using Runner = shell::CommandResult (*)(const AppHandle&, const ArgReader&);

struct Command {
  std::string_view name;
  RunsAs runs_as;
  Runner runner;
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

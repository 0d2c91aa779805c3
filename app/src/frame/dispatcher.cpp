#include "frame/dispatcher.hpp"

#include <exception>
#include <functional>

#include <fmt/format.h>

#include "frame/managed_state.hpp"
#include "logging/log_commands.hpp"
#include "logging/log_sink.hpp"

namespace porvale::app::frame {

namespace {

shell::CommandResult run_export_log(const AppHandle&, const ArgReader& a) {
  PV_READ(path, a.required("path", read_text));
  PV_READ(contents, a.required("contents", read_text));
  PV_READ(redact, a.required("redact", read_bool));
  auto done = logging::export_log(path, contents, redact);
  if (!done) return tl::unexpected(done.error().display());
  return shell::Json(nullptr);
}

shell::CommandResult run_log_backlog(const AppHandle& app, const ArgReader& a) {
  PV_READ(sink, inject<logging::LogSink>(app, kSinkKey, a.command()));
  shell::Json lines = shell::Json::array();
  for (auto& line : logging::log_backlog(*sink)) lines.push_back(std::move(line));
  return lines;
}

// The page's lines: a sequence of at most kMaxFrontendLinesPerCall maps, each with the texts
// "level" and "message" and a map of texts "fields". One refused line refuses the call, so
// a call is logged whole or not at all.
Read<std::vector<logging::FrontendLine>> read_frontend_lines(const shell::Json& value) {
  if (!value.is_array()) return tl::unexpected(fmt::format("invalid type: {}, expected a sequence", describe_json(value)));
  if (value.size() > logging::kMaxFrontendLinesPerCall)
    return tl::unexpected(fmt::format("{} lines, at most {}", value.size(), logging::kMaxFrontendLinesPerCall));
  std::vector<logging::FrontendLine> lines;
  lines.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); i += 1) {
    const shell::Json& item = value[i];
    if (!item.is_object()) return tl::unexpected(fmt::format("line {}: invalid type: {}, expected a map", i, describe_json(item)));
    const auto field = [&]<class T>(const char* key, Read<T> (*reader)(const shell::Json&)) -> Read<T> {
      const auto found = item.find(key);
      if (found == item.end()) return tl::unexpected(fmt::format("line {}: missing key {}", i, key));
      auto read = reader(*found);
      if (!read) return tl::unexpected(fmt::format("line {} `{}`: {}", i, key, read.error()));
      return read;
    };
    auto level = field("level", read_text);
    if (!level) return tl::unexpected(level.error());
    auto message = field("message", read_text);
    if (!message) return tl::unexpected(message.error());
    auto fields = field("fields", read_text_map);
    if (!fields) return tl::unexpected(fields.error());
    nlohmann::json field_object = nlohmann::json::object();
    for (auto& [k, v] : *fields) field_object[k] = std::move(v);
    lines.push_back({std::move(*level), std::move(*message), std::move(field_object)});
  }
  return lines;
}

// "log_from_frontend": the lines the page wrote since its last message, in order.
shell::CommandResult run_log_from_frontend(const AppHandle& app, const ArgReader& a) {
  PV_READ(lines, a.required("lines", read_frontend_lines));
  for (const auto& line : lines) logging::log_from_frontend(app.env().log(), line.level, line.message, line.fields);
  return shell::Json(nullptr);
}

// "release_memory": the page has let go of much; whether the shell could act on it or not,
// nothing failed, and the answer says which: {collected: bool}.
void start_release_memory(const AppHandle& app, const ArgReader&, LaterReply reply) {
  app.shell().release_page_memory([reply](bool collected) { reply(shell::Json{{"collected", collected}}); });
}

// Runs one command and answers its call; nothing escapes as an exception, and a call is
// answered once whichever way the command ends.
void run_and_reply(const std::variant<Runner, Starter>& runner, const AppHandle& app, shell::PageCall& call,
                   std::uint64_t asked) {
  LaterReply reply(std::move(call.reply));
  try {
    ArgReader reader(call.name, call.args, asked);
    if (const Runner* now = std::get_if<Runner>(&runner)) reply((*now)(app, reader));
    else std::get<Starter>(runner)(app, reader, reply);
  } catch (const std::exception& e) {
    reply(tl::unexpected(fmt::format("command {} failed: {}", call.name, e.what())));
  }
}

// The lane of a task command.
Lane lane_of(RunsAs runs_as) {
  switch (runs_as) {
    case RunsAs::ConnectTask: return Lane::Connect;
    case RunsAs::LocalTask: return Lane::Local;
    case RunsAs::Task:
    case RunsAs::Dispatcher: break;
  }
  return Lane::Device;
}

}  // namespace

std::vector<Command> frame_commands() {
  return {
      {"export_log", RunsAs::LocalTask, run_export_log},
      {"log_backlog", RunsAs::Dispatcher, run_log_backlog},
      {"log_from_frontend", RunsAs::Dispatcher, run_log_from_frontend},
      {"release_memory", RunsAs::Dispatcher, start_release_memory},
  };
}

Dispatcher make_dispatcher(std::vector<Command> commands) {
  auto table = std::make_shared<const std::vector<Command>>(std::move(commands));
  return [table](shell::PageCall& call, const AppHandle& app) {
    const Command* found = nullptr;
    for (const auto& command : *table) {
      if (command.name == call.name) {
        found = &command;
        break;
      }
    }
    if (!found) return false;
    const auto runner = found->runner;
    // Numbered as it arrives, not when a worker takes it up: a command that must hold
    // over the calls asked before it (an eject over earlier connects) tells them by it.
    const std::uint64_t asked = app.number_call();
    if (found->runs_as == RunsAs::Dispatcher) {
      run_and_reply(runner, app, call, asked);
      return true;
    }
    app.spawn([runner, app, call = std::move(call), asked]() mutable { run_and_reply(runner, app, call, asked); },
              lane_of(found->runs_as));
    return true;
  };
}

}  // namespace porvale::app::frame

/*
 * Connects page calls to typed handlers. invoke_handler finds the call's name in kCommands, and
 * the position found there also picks the runner, so the two tables must stay in the same order. A
 * runner gathers managed values and page arguments with PV_READ, which leaves the runner with a
 * rejection text at the first value that cannot be read, and only then calls the handler.
 * run_and_reply wraps every run, turns standard exceptions into rejections and hands the result to
 * the call's reply.
 */
#include "lib/invoke_handler.hpp"

#include <exception>
#include <functional>

#include <fmt/format.h>

#include "lib/arg_readers.hpp"
#include "lib/handlers.hpp"
#include "logging/log_commands.hpp"
#include "logging/log_sink.hpp"

namespace porvale::app {

// The position of an entry matters: "walk" is at index 4 and so runs kRunners[4], run_walk.
// Adding, removing or moving a command means the same change in runner_for and, for a new count,
// in both array sizes and the header.
const std::array<CommandSpec, 24> kCommands = {{
    {"list_devices", RunsAs::Task},     {"connect_device", RunsAs::Task},
    {"eject_device", RunsAs::Task},     {"list_storages", RunsAs::Task},
    {"walk", RunsAs::Task},             {"walk_streaming", RunsAs::Task},
    {"folder_size", RunsAs::Task},      {"thumbnail", RunsAs::Task},
    {"create_folder", RunsAs::Task},    {"delete_object", RunsAs::Task},
    {"rename_object", RunsAs::Task},    {"move_objects", RunsAs::Task},
    {"download", RunsAs::Task},         {"download_folder", RunsAs::Task},
    {"upload", RunsAs::Task},           {"upload_folder", RunsAs::Task},
    {"local_dirs", RunsAs::Task},       {"ask_three", RunsAs::Task},
    {"reveal_in_finder", RunsAs::Task}, {"export_log", RunsAs::Task},
    {"cancel_transfer", RunsAs::Dispatcher}, {"start_drag_out", RunsAs::Dispatcher},
    {"log_backlog", RunsAs::Dispatcher},     {"log_from_frontend", RunsAs::Dispatcher},
}};

namespace {

// Unwraps a Read<T> into `var`, or returns its rejection text from the enclosing function.
#define PV_READ(var, expr)                                              \
  auto var##_read = (expr);                                             \
  if (!var##_read) return tl::unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

// The value is looked up by its type T alone; key and command serve only the rejection text. The
// shared pointer returned keeps the value alive for as long as the handler holds it.
template <class T>
Read<std::shared_ptr<T>> inject(const AppHandle& app, std::string_view key, std::string_view command) {
  auto value = app.state<T>();
  if (!value) return tl::unexpected(unmanaged_text(key, command));
  return value;
}

using Runner = CommandResult (*)(const AppHandle&, const ArgReader&);

// One runner per command: injected values first (in the table's order), then the page's
// arguments in reading order, then the handler.

CommandResult run_list_devices(const AppHandle& app, const ArgReader&) { return list_devices(app); }

CommandResult run_connect_device(const AppHandle& app, const ArgReader& a) {
  // Order decides which complaint the page sees: if both the session slot and the epoch were
  // unmanaged, the answer would name "state", and nothing after it would be read.
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(ejected, inject<EjectedFlag>(app, kEjectedKey, a.command()));
  PV_READ(epoch, inject<SessionEpoch>(app, kEpochKey, a.command()));
  PV_READ(connecting, inject<Connecting>(app, kConnectingKey, a.command()));
  return connect_device(app, state, ejected, epoch, connecting);
}

CommandResult run_eject_device(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(ejected, inject<EjectedFlag>(app, kEjectedKey, a.command()));
  return eject_device(app, state, ejected);
}

CommandResult run_list_storages(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  return list_storages(app, state);
}

CommandResult run_walk(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", read_u64));
  // The parent stays an optional all the way to the handler, so a walk without a parent folder is
  // told apart from one with a handle.
  PV_READ(parent, a.optional_u64("parentHandle"));
  return walk(app, state, storage_id, parent);
}

CommandResult run_walk_streaming(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(tab_id, a.required("tabId", read_text));
  PV_READ(storage_id, a.required("storageId", read_u64));
  PV_READ(parent, a.optional_u64("parentHandle"));
  return walk_streaming(app, state, std::move(tab_id), storage_id, parent);
}

// The commands that take a storage id and an object handle.
template <CommandResult (*Handler)(const AppHandle&, Slot, std::uint64_t, std::uint64_t)>
CommandResult run_storage_object(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", read_u64));
  PV_READ(object_handle, a.required("objectHandle", read_u64));
  return Handler(app, state, storage_id, object_handle);
}

CommandResult run_create_folder(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", read_u64));
  PV_READ(name, a.required("name", read_text));
  PV_READ(parent, a.optional_u64("parentHandle"));
  return create_folder(app, state, storage_id, std::move(name), parent);
}

CommandResult run_rename_object(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", read_u64));
  PV_READ(object_handle, a.required("objectHandle", read_u64));
  // Read last, so a bad storage id or object handle is reported before a bad name. No runner calls
  // its handler with only some of its values.
  PV_READ(new_name, a.required("newName", read_text));
  return rename_object(app, state, storage_id, object_handle, std::move(new_name));
}

CommandResult run_move_objects(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", read_u64));
  // The list may be long, so it is moved into the handler and not copied; it must not be used
  // after that call.
  PV_READ(handles, a.required("objectHandles", read_u64_list));
  PV_READ(dest_storage, a.required("destStorageId", read_u64));
  PV_READ(dest_parent, a.optional_u64("destParentHandle"));
  return move_objects(app, state, storage_id, std::move(handles), dest_storage, dest_parent);
}

// The four transfer commands: `app`, `state`, then `args`, then `active` last.
template <CommandResult (*Handler)(const AppHandle&, Slot, const Json&, Active)>
CommandResult run_transfer(const AppHandle& app, const ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  // Only the presence of "args" is settled here. The record inside is read by the handler, which
  // words its own complaints. Since this comes before the "active" lookup, a call without "args"
  // is rejected for that first.
  PV_READ(args, a.required_value("args"));
  PV_READ(active, inject<ActiveTransfers>(app, kActiveKey, a.command()));
  return Handler(app, state, args, active);
}

CommandResult run_local_dirs(const AppHandle&, const ArgReader& a) {
  PV_READ(paths, a.required("paths", read_text_list));
  return local_dirs(std::move(paths));
}

CommandResult run_ask_three(const AppHandle& app, const ArgReader& a) {
  PV_READ(title, a.required("title", read_text));
  PV_READ(message, a.required("message", read_text));
  PV_READ(buttons, a.required("buttons", read_text_list));
  return ask_three(app, std::move(title), std::move(message), std::move(buttons));
}

CommandResult run_reveal_in_finder(const AppHandle& app, const ArgReader& a) {
  PV_READ(path, a.required("path", read_text));
  return reveal_in_finder(app, std::move(path));
}

CommandResult run_export_log(const AppHandle&, const ArgReader& a) {
  PV_READ(path, a.required("path", read_text));
  PV_READ(contents, a.required("contents", read_text));
  PV_READ(redact, a.required("redact", read_bool));
  // A failed export rejects the call with the error's display text, and a successful one answers
  // null, as the other commands without a result do.
  auto done = logging::export_log(path, contents, redact);
  if (!done) return tl::unexpected(done.error().display());
  return Json(nullptr);
}

CommandResult run_cancel_transfer(const AppHandle& app, const ArgReader& a) {
  PV_READ(active, inject<ActiveTransfers>(app, kActiveKey, a.command()));
  // This command is marked RunsAs::Dispatcher, so it needs no free pool worker and can act while
  // running transfers occupy them.
  cancel_transfer(*active, app.env().log());
  return Json(nullptr);
}

CommandResult run_start_drag_out(const AppHandle& app, const ArgReader& a) {
  // The epoch is passed as the shared counter, not as a number read here, so the handler can
  // compare its value at different moments and notice a newer session.
  PV_READ(epoch, inject<SessionEpoch>(app, kEpochKey, a.command()));
  PV_READ(objects, a.required_value("objects"));
  return start_drag_out(app, objects, epoch);
}

CommandResult run_log_backlog(const AppHandle& app, const ArgReader& a) {
  PV_READ(sink, inject<logging::LogSink>(app, kSinkKey, a.command()));
  // An explicit array, so that an empty backlog reaches the page as [] and not as null.
  Json lines = Json::array();
  for (auto& line : logging::log_backlog(*sink)) lines.push_back(std::move(line));
  return lines;
}

CommandResult run_log_from_frontend(const AppHandle& app, const ArgReader& a) {
  PV_READ(level, a.required("level", read_text));
  PV_READ(message, a.required("message", read_text));
  PV_READ(fields, a.required("fields", read_text_map));
  // Starting from object() gives {} when the page sends no fields; a default-constructed value
  // would be null.
  nlohmann::json field_object = nlohmann::json::object();
  for (auto& [k, v] : fields) field_object[k] = std::move(v);
  logging::log_from_frontend(app.env().log(), level, message, field_object);
  return Json(nullptr);
}

Runner runner_for(std::size_t index) {
  // Entries follow kCommands one for one. An extra entry fails to compile, but a forgotten one
  // leaves a null pointer at the end, and swapped entries run the wrong command without any error.
  // The templates give each handler its own runner with the common signature, so they fit in this
  // table.
  static constexpr std::array<Runner, 24> kRunners = {
      run_list_devices,
      run_connect_device,
      run_eject_device,
      run_list_storages,
      run_walk,
      run_walk_streaming,
      run_storage_object<folder_size>,
      run_storage_object<thumbnail>,
      run_create_folder,
      run_storage_object<delete_object>,
      run_rename_object,
      run_move_objects,
      run_transfer<download>,
      run_transfer<download_folder>,
      run_transfer<upload>,
      run_transfer<upload_folder>,
      run_local_dirs,
      run_ask_three,
      run_reveal_in_finder,
      run_export_log,
      run_cancel_transfer,
      run_start_drag_out,
      run_log_backlog,
      run_log_from_frontend,
  };
  // There is no bounds check: the index must be below 24, which invoke_handler ensures by
  // returning false for an unknown name first.
  return kRunners[index];
}

// Runs one command and answers its call; nothing escapes as an exception.
void run_and_reply(Runner runner, const AppHandle& app, PageCall& call) {
  CommandResult result;
  // Reading the arguments is inside the try as well as the handler, so a throw from either becomes
  // a rejection that names the command.
  try {
    ArgReader reader(call.name, call.args);
    result = runner(app, reader);
  } catch (const std::exception& e) {
    result = tl::unexpected(fmt::format("command {} failed: {}", call.name, e.what()));
  }
  // A call without a reply still runs, and its result is dropped. The result is moved out, so this
  // has to stay the last use of it.
  if (call.reply) call.reply(std::move(result));
}

}  // namespace

bool invoke_handler(PageCall& call, const AppHandle& app) {
  // The table size stands for "not found", since valid positions end at 23.
  std::size_t index = kCommands.size();
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].name == call.name) {
      index = i;
      break;
    }
  }
  if (index == kCommands.size()) return false;

  const Runner runner = runner_for(index);
  if (kCommands[index].runs_as == RunsAs::Dispatcher) {
    // Runs on the calling thread, so the reply has been given before this function returns, and a
    // slow handler here would hold up the caller.
    run_and_reply(runner, app, call);
    return true;
  }
  // The task can outlive this function, so it owns the call and a copy of the application handle;
  // a captured reference to the call could dangle. The call is moved only at this point, after the
  // name has matched, which is what keeps it whole for the caller when the answer is false. The
  // lambda is mutable because run_and_reply takes the call by non-const reference.
  app.spawn([runner, app, call = std::move(call)]() mutable { run_and_reply(runner, app, call); });
  return true;
}

}  // namespace porvale::app

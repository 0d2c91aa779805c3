/*
 * Joins the device session to the frame: the value built here carries a step that creates the
 * shared state, a table of commands, two background watchers and a closing step for the end of the
 * run. A page call that reaches a row of the table goes to its runner, which draws the shared
 * values by type and key, reads the page's arguments by name and hands both to the handler that
 * does the work. The runners share one signature and keep nothing between calls; what must outlast
 * a call lives in the managed values, which therefore have to be registered before a runner asks
 * for them.
 */
#include "session/subsystem.hpp"

#include "session/commands.hpp"
#include "session/session.hpp"

namespace porvale::app::session {

namespace {

// One runner per command: injected values first, then the page's arguments in reading
// order, then the handler.

shell::CommandResult run_list_devices(const frame::AppHandle& app, const frame::ArgReader&) { return list_devices(app); }

// The call number from `a.asked()` goes along because a connect is judged by when it was asked
// for, not by when it gets to run. If this connect is number 5 and an eject numbered 7 has already
// run, `ejected_since(5)` compares 7 > 5 and tells the connect that it was overtaken.
shell::CommandResult run_connect_device(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(ejected, inject<EjectedFlag>(app, kEjectedKey, a.command()));
  PV_READ(epoch, inject<frame::SessionEpoch>(app, frame::kEpochKey, a.command()));
  PV_READ(connecting, inject<Connecting>(app, kConnectingKey, a.command()));
  return connect_device(app, state, ejected, epoch, connecting, a.asked());
}

// The call number protects a later session: an eject numbered 4 that runs after connect 6 has
// stored its Device finds 6 in the slot's `asked` and leaves that session alone.
shell::CommandResult run_eject_device(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(ejected, inject<EjectedFlag>(app, kEjectedKey, a.command()));
  return eject_device(app, state, ejected, a.asked());
}

shell::CommandResult run_list_storages(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  return list_storages(app, state);
}

// The storage must be named, the parent need not be. An absent parent is passed on as such, so its
// meaning is decided in the handler.
shell::CommandResult run_walk(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", frame::read_u64));
  PV_READ(parent, a.optional_u64("parentHandle"));
  return walk(app, state, storage_id, parent);
}

shell::CommandResult run_walk_streaming(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(tab_id, a.required("tabId", frame::read_text));
  PV_READ(storage_id, a.required("storageId", frame::read_u64));
  PV_READ(parent, a.optional_u64("parentHandle"));
  return walk_streaming(app, state, std::move(tab_id), storage_id, parent);
}

// The commands that take a storage id and an object handle.
template <shell::CommandResult (*Handler)(const frame::AppHandle&, Slot, std::uint64_t, std::uint64_t)>
shell::CommandResult run_storage_object(const frame::AppHandle& app, const frame::ArgReader& a) {
  // Handler is a template argument, so each instantiation is an ordinary function with the runner
  // signature and captures nothing. A handler with a different parameter list cannot be used here
  // and fails to compile.
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", frame::read_u64));
  PV_READ(object_handle, a.required("objectHandle", frame::read_u64));
  return Handler(app, state, storage_id, object_handle);
}

shell::CommandResult run_create_folder(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", frame::read_u64));
  PV_READ(name, a.required("name", frame::read_text));
  PV_READ(parent, a.optional_u64("parentHandle"));
  return create_folder(app, state, storage_id, std::move(name), parent);
}

shell::CommandResult run_rename_object(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", frame::read_u64));
  PV_READ(object_handle, a.required("objectHandle", frame::read_u64));
  PV_READ(new_name, a.required("newName", frame::read_text));
  return rename_object(app, state, storage_id, object_handle, std::move(new_name));
}

// One `storageId` covers the whole list of handles, while the destination has a storage id of its
// own, so source and destination are free to differ.
shell::CommandResult run_move_objects(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<SessionSlot>(app, kStateKey, a.command()));
  PV_READ(storage_id, a.required("storageId", frame::read_u64));
  PV_READ(handles, a.required("objectHandles", frame::read_u64_list));
  PV_READ(dest_storage, a.required("destStorageId", frame::read_u64));
  PV_READ(dest_parent, a.optional_u64("destParentHandle"));
  return move_objects(app, state, storage_id, std::move(handles), dest_storage, dest_parent);
}

}  // namespace

// Only describes the part: the lambdas are stored, not run, so no slot, flag or connect count
// exists yet when this returns.
frame::Subsystem session_subsystem() {
  frame::Subsystem part;
  part.manage = [](frame::Application& app) {
    app.manage(std::make_shared<SessionSlot>());
    app.manage(std::make_shared<EjectedFlag>());
    app.manage(std::make_shared<Connecting>());
  };
  part.commands = {
      {"list_devices", frame::RunsAs::LocalTask, run_list_devices},
      // A connect waits on the new session only; an eject only for CloseSession's limit.
      {"connect_device", frame::RunsAs::ConnectTask, run_connect_device},
      {"eject_device", frame::RunsAs::LocalTask, run_eject_device},
      {"list_storages", frame::RunsAs::Task, run_list_storages},
      {"walk", frame::RunsAs::Task, run_walk},
      {"walk_streaming", frame::RunsAs::Task, run_walk_streaming},
      {"folder_size", frame::RunsAs::Task, run_storage_object<folder_size>},
      {"thumbnail", frame::RunsAs::Task, run_storage_object<thumbnail>},
      {"create_folder", frame::RunsAs::Task, run_create_folder},
      {"delete_object", frame::RunsAs::Task, run_storage_object<delete_object>},
      {"rename_object", frame::RunsAs::Task, run_rename_object},
      {"move_objects", frame::RunsAs::Task, run_move_objects},
  };
  // The handle is moved into the task, so the task does not depend on this lambda's parameter. The
  // stop token must be heeded, or the task would hold up the exit.
  part.watchers = {
      [](frame::AppHandle app, std::stop_token stop) { device_probe_task(std::move(app), stop); },
      [](frame::AppHandle app, std::stop_token stop) { hotplug_watch_task(std::move(app), stop); },
  };
  // Once the work has ended, the open session is closed within its own limit, so the
  // USB interface is free when the process ends.
  part.after_work_ends = {[](const frame::AppHandle& app) {
    // With no session open, `take_device` yields nothing and no close is sent. Taking the Device
    // out first leaves the slot empty and its lock free while `close_session` waits.
    if (auto slot = app.state<SessionSlot>())
      if (auto device = take_device(*slot)) close_session(*slot, std::move(*device));
  }};
  return part;
}

}  // namespace porvale::app::session

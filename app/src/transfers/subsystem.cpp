#include "transfers/subsystem.hpp"

#include "transfers/commands.hpp"

namespace porvale::app::transfers {

namespace {

// The four transfer commands: `app`, `state`, then `args`, then `active` last.
template <shell::CommandResult (*Handler)(const frame::AppHandle&, session::Slot, const shell::Json&, Active)>
shell::CommandResult run_transfer(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(state, inject<session::SessionSlot>(app, session::kStateKey, a.command()));
  PV_READ(args, a.required_value("args"));
  PV_READ(active, inject<ActiveTransfers>(app, kActiveKey, a.command()));
  return Handler(app, state, args, active);
}

shell::CommandResult run_local_dirs(const frame::AppHandle&, const frame::ArgReader& a) {
  PV_READ(paths, a.required("paths", frame::read_text_list));
  return local_dirs(std::move(paths));
}

frame::Read<shell::ThreeButtonOptions> read_question(const frame::ArgReader& a) {
  PV_READ(title, a.required("title", frame::read_text));
  PV_READ(message, a.required("message", frame::read_text));
  PV_READ(buttons, a.required("buttons", frame::read_text_list));
  return shell::ThreeButtonOptions{std::move(title), std::move(message), std::move(buttons)};
}

void run_ask_three(const frame::AppHandle& app, const frame::ArgReader& a, frame::LaterReply reply) {
  auto question = read_question(a);
  if (!question) return reply(tl::unexpected(std::move(question.error())));
  ask_three(app, std::move(*question), std::move(reply));
}

shell::CommandResult run_reveal_in_finder(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(path, a.required("path", frame::read_text));
  return reveal_in_finder(app, std::move(path));
}

shell::CommandResult run_cancel_transfer(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(active, inject<ActiveTransfers>(app, kActiveKey, a.command()));
  cancel_transfer(*active, app.env().log());
  return shell::Json(nullptr);
}

shell::CommandResult run_start_drag_out(const frame::AppHandle& app, const frame::ArgReader& a) {
  PV_READ(epoch, inject<frame::SessionEpoch>(app, frame::kEpochKey, a.command()));
  PV_READ(objects, a.required_value("objects"));
  return start_drag_out(app, objects, epoch);
}

}  // namespace

frame::Subsystem transfers_subsystem() {
  frame::Subsystem part;
  part.manage = [](frame::Application& app) { app.manage(std::make_shared<ActiveTransfers>()); };
  part.commands = {
      {"download", frame::RunsAs::Task, run_transfer<download>},
      {"download_folder", frame::RunsAs::Task, run_transfer<download_folder>},
      {"upload", frame::RunsAs::Task, run_transfer<upload>},
      {"upload_folder", frame::RunsAs::Task, run_transfer<upload_folder>},
      {"local_dirs", frame::RunsAs::LocalTask, run_local_dirs},
      {"ask_three", frame::RunsAs::LocalTask, run_ask_three},
      {"reveal_in_finder", frame::RunsAs::LocalTask, run_reveal_in_finder},
      {"cancel_transfer", frame::RunsAs::Dispatcher, run_cancel_transfer},
      {"start_drag_out", frame::RunsAs::Dispatcher, run_start_drag_out},
  };
  // Every running transfer is cancelled before the work is waited for (its engine path
  // leaves nothing half-written under a final name and removes no original).
  part.before_work_ends = {[](const frame::AppHandle& app) {
    if (auto active = app.state<ActiveTransfers>()) active->stop_for_exit(app.env().log());
  }};
  // A download still running once the exit stopped waiting (its Device read never
  // answered) cannot remove its own hidden scratch file before the process ends: the
  // exit does.
  part.after_work_ends = {[](const frame::AppHandle& app) { remove_abandoned_scratch_files(app.env()); }};
  return part;
}

}  // namespace porvale::app::transfers

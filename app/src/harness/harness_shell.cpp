/*
 * Runs the application against lines of JSON, with one queue of jobs at its centre. The reader
 * thread turns each input line into a job, other threads add theirs through post_to_main, and the
 * loop in run() takes them one at a time on the main thread. Because of this, the dialogs and the
 * menu's check states need no lock, while output has its own, taken in write_line. Quitting closes
 * the queue to new jobs, lets the queued ones finish, and then answers the dialogs still open as
 * closed.
 */
#include "harness/harness_shell.hpp"

#include <system_error>

#include <fmt/format.h>

#include "harness/sim_inspection.hpp"
#include "harness/sim_lines.hpp"
#include "frame/menu_model.hpp"
#include "shell/app_context.hpp"
#include "shell/input_limits.hpp"

namespace porvale::app::harness {

namespace {

shell::Json error_line(std::string text) { return shell::Json{{"error", std::move(text)}}; }
}  // namespace

HarnessShell::HarnessShell(std::istream& in, std::ostream& out, std::shared_ptr<sim::SimPort> sim)
    : in_(in),
      out_(out),
      sim_(std::move(sim)),
      main_id_(std::this_thread::get_id()),
      dialogs_([this](const shell::Json& line) { write_line(line); }) {
  // A tied input stream flushes the output before each read, from the reader thread and
  // outside the output lock, which wrote buffered lines a second time.
  in_.tie(nullptr);
}

HarnessShell::~HarnessShell() = default;

bool HarnessShell::on_main_thread() const { return std::this_thread::get_id() == main_id_; }

// The flag is tested under the same lock that guards the queue, so a job that was accepted is in
// the queue before the loop can see it empty and end.
bool HarnessShell::Jobs::post(std::function<void()> job) {
  {
    std::lock_guard lk(mu);
    if (quitting) return false;
    queue.push_back(std::move(job));
  }
  cv.notify_all();
  return true;
}

void HarnessShell::Jobs::quit() {
  {
    std::lock_guard lk(mu);
    quitting = true;
  }
  cv.notify_all();
}

// May be called from any thread. The job is not run here, even when the caller is already on the
// main thread, but waits its turn in the queue.
shell::ShellStatus HarnessShell::post_to_main(std::function<void()> job) {
  if (!jobs_->post(std::move(job))) return tl::unexpected(std::string("the harness loop has ended"));
  return {};
}

void HarnessShell::write_line(const shell::Json& line) {
  // The text is built before the lock is taken, so other writers wait only for the output itself.
  const std::string text = frame::page_json(line) + '\n';
  // One write and one flush under one lock: a line never interleaves with another.
  std::lock_guard lk(out_mu_);
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
}

shell::ShellStatus HarnessShell::run(frame::Application& app, const shell::AppContext& context) {
  // The constructor noted the thread that built the shell; from here on the main thread is the one
  // that runs the loop.
  main_id_ = std::this_thread::get_id();
  // The reader touches only the input and its share of the jobs: it is never joined, so
  // nothing of this shell may be used by it once the loop has ended. The jobs it makes
  // run on the loop, while the shell lives. It starts before anything is reported ready:
  // a harness that cannot read its input never says it is.
  try {
    // Each job gets its own copy of the text, since the next getline overwrites the buffer. The
    // job for the end of input holds a plain pointer to the queue it sits in, as a shared one
    // would make the queue own itself.
    reader_ = std::thread([this, &app, jobs = jobs_, &in = in_] {
      std::string text;
      while (std::getline(in, text)) {
        if (text.empty()) continue;
        if (!jobs->post([this, &app, text] { handle_line(app, text); })) return;
      }
      // End of input closes the "window".
      (void)jobs->post([jobs = jobs.get()] { jobs->quit(); });
    });
  } catch (const std::system_error& e) {
    return tl::unexpected(fmt::format("the system refused the thread that reads the input ({})", e.code().message()));
  }
  app.build_menu();
  app.setup();
  // Lines read during the setup wait in the queue, so none is handled before this one is written.
  write_line({{"ready", {{"name", context.package.name}, {"version", context.package.version}}}});

  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lk(jobs_->mu);
      // The condition is tested again after each wake-up, which covers spurious ones and a job
      // posted before the wait began.
      jobs_->cv.wait(lk, [&] { return jobs_->quitting || !jobs_->queue.empty(); });
      // An empty queue here means quitting was requested. With two jobs still queued at that
      // moment, both run before the loop ends.
      if (jobs_->queue.empty()) break;
      job = std::move(jobs_->queue.front());
      jobs_->queue.pop_front();
    }
    // Run without the lock, because a job may itself post another job or call quit(), and both
    // take that lock.
    job();
  }
  jobs_->quit();
  // Still on the main thread, but the queue is closed: a dialog's callback that tries to post a
  // job now gets an error back.
  dialogs_.close_open();
  // After a "quit" line the reader may still wait for input; it ends with the process.
  if (reader_.joinable()) reader_.detach();
  return {};
}

// Runs on the loop's thread. The keys are tried in a fixed order and the first one present
// decides, so a line with both "cmd" and "quit" only runs the command.
void HarnessShell::handle_line(frame::Application& app, const std::string& text) {
  auto parsed = shell::parse_limited_json(text);
  if (!parsed) return write_line(error_line(fmt::format("invalid line: {}", parsed.error())));
  shell::Json line = std::move(*parsed);
  if (!line.is_object()) return write_line(error_line("invalid line: not a JSON object"));

  if (line.contains("cmd")) {
    if (!line.at("cmd").is_string()) return write_line(error_line("invalid line: \"cmd\" must be a text"));
    // Sent back unchanged with the result, so the script can match a reply to its call. For
    // example, id 7 returns as {"id": 7, "ok": ...}, and a missing id as null.
    shell::Json id = line.value("id", shell::Json(nullptr));
    shell::Json args = line.contains("args") ? line.at("args") : shell::Json::object();
    shell::PageCall call{line.at("cmd").get<std::string>(), std::move(args), [this, id](shell::CommandResult r) {
                    if (r) write_line({{"id", id}, {"ok", std::move(*r)}});
                    else write_line({{"id", id}, {"err", r.error()}});
                  }};
    return app.deliver_page_call(std::move(call));
  }
  if (line.contains("menu")) {
    if (!line.at("menu").is_string()) return write_line(error_line("invalid line: \"menu\" must be a text"));
    const std::string item = line.at("menu").get<std::string>();
    if (!app.has_menu_listener()) return write_line(error_line("there is no menu handler"));
    // A check item changes its state before the toolkit reports it.
    if (line.contains("checked") && line.at("checked").is_boolean()) checks_[item] = line.at("checked").get<bool>();
    else if (auto it = checks_.find(item); it != checks_.end()) it->second = !it->second;
    // The check state is already changed at this point: without "checked", a known item that was
    // true now reads false, and an id that is not known gets no entry. The acknowledgement follows
    // once the handler has returned.
    app.deliver_menu_event(item);
    return write_line({{"ack", "menu"}, {"item", item}});
  }
  if (line.contains("answer")) {
    dialogs_.answer(line.at("answer"));
    return write_line({{"ack", "answer"}});
  }
  if (line.contains("sim")) return handle_sim(line);
  if (line.contains("drop")) {
    const shell::Json& d = line.at("drop");
    shell::FileDrop drop;
    // A value that is not an object counts as a drop with no paths, and so does an object without
    // "kind" or "paths". An unknown kind is also taken as a drop.
    const std::string kind = d.is_object() ? d.value("kind", "drop") : "drop";
    drop.kind = kind == "enter" ? shell::FileDropKind::Enter
                : kind == "over" ? shell::FileDropKind::Over
                : kind == "leave" ? shell::FileDropKind::Leave
                                  : shell::FileDropKind::Drop;
    if (d.is_object() && d.contains("paths") && d.at("paths").is_array())
      for (const auto& p : d.at("paths"))
        if (p.is_string()) drop.paths.push_back(p.get<std::string>());
    app.deliver_file_drop(drop);
    return write_line({{"ack", "drop"}});
  }
  // The value is ignored and no acknowledgement is written. Input lines queued before this job
  // runs are still handled.
  if (line.contains("quit")) return jobs_->quit();
  write_line(error_line("invalid line: expected one of cmd, menu, answer, sim, drop, quit"));
}

void HarnessShell::handle_sim(const shell::Json& line) {
  if (!sim_) return write_line(error_line("no simulated device: start the harness with --sim FIXTURE"));
  const shell::Json& what = line.at("sim");
  if (!what.is_string()) return write_line(error_line("invalid line: \"sim\" must be a text"));
  const std::string op = what.get<std::string>();
  // The whole line is passed on, not just the operation's name, so its other members can serve as
  // arguments.
  if (is_inspection(op)) return write_line(inspect(*sim_, op, line));
  write_line(apply_sim_line(*sim_, line));
}

shell::ShellStatus HarnessShell::emit_to_page(std::string_view event, const std::string& payload_json) {
  shell::Json payload;
  try {
    // Parsed so that the payload goes out as a JSON value and not as a quoted text. When it cannot
    // be parsed, nothing is written and the caller gets the parser's message.
    payload = shell::Json::parse(payload_json);
  } catch (const shell::Json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
  write_line({{"event", std::string(event)}, {"payload", std::move(payload)}});
  return {};
}

namespace {

// Goes down into submenus at any depth and stores all ids in one flat map, so an id used twice
// keeps the state of the last item visited.
void collect_checks(const std::vector<frame::MenuEntry>& entries, std::map<std::string, bool, std::less<>>& checks) {
  for (const auto& entry : entries) {
    if (const auto* check = std::get_if<frame::CheckItem>(&entry.value)) checks[check->id] = check->checked;
    else if (const auto* sub = entry.submenu()) collect_checks(sub->entries, checks);
  }
}

}  // namespace

// The check items keep their state here, as the toolkit's widgets do; a menu line flips a
// known one before the handler reads it.
void HarnessShell::set_menu(const frame::MenuModel& model) {
  // Items that the new menu no longer has must not keep answering with their former state.
  checks_.clear();
  collect_checks(model.entries, checks_);
}

// No value means the id has no check state, which differs from an item that is unchecked.
std::optional<bool> HarnessShell::menu_checked(std::string_view id) const {
  auto it = checks_.find(id);
  if (it == checks_.end()) return std::nullopt;
  return it->second;
}

void HarnessShell::set_menu_checked(std::string_view id, bool checked) { checks_[std::string(id)] = checked; }

// All five dialog methods go to the same script, so they share one order of answers.
void HarnessShell::open_dialog(const shell::OpenDialogOptions& o, std::function<void(shell::PathsAnswer)> done) {
  dialogs_.open_dialog(o, std::move(done));
}

void HarnessShell::save_dialog(const shell::SaveDialogOptions& o, std::function<void(shell::PathAnswer)> done) {
  dialogs_.save_dialog(o, std::move(done));
}

void HarnessShell::message_dialog(const shell::MessageDialogOptions& o, std::function<void(shell::ShellStatus)> done) {
  dialogs_.message_dialog(o, std::move(done));
}

void HarnessShell::ask_dialog(const shell::AskDialogOptions& o, std::function<void(shell::AskAnswer)> done) {
  dialogs_.ask_dialog(o, std::move(done));
}

void HarnessShell::ask_three(const shell::ThreeButtonOptions& o, std::function<void(shell::ChoiceAnswer)> done) {
  dialogs_.ask_three(o, std::move(done));
}

// No drag takes place: the line reports each item's name and whether it is a folder, and the
// request counts as successful.
shell::ShellStatus HarnessShell::start_drag(shell::DragOutRequest request) {
  shell::Json items = shell::Json::array();
  for (const auto& i : request.items) items.push_back({{"name", i.name}, {"is_folder", i.is_folder}});
  write_line({{"drag", {{"items", std::move(items)}}}});
  return {};
}

shell::ShellStatus HarnessShell::reveal_path(const std::string& path) {
  write_line({{"reveal", path}});
  return {};
}

shell::ShellStatus HarnessShell::open_path(const std::string& path) {
  write_line({{"open", path}});
  return {};
}

}  // namespace porvale::app::harness

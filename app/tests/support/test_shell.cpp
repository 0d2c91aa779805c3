/*
 * Runs posted jobs one after another on a loop thread and records in memory what the application
 * asks of its platform. call() posts the delivery to that loop and blocks the test's thread on a
 * promise until the reply or the timeout. run() has the loop build the menu and do the setup, then
 * holds its caller until close(). The job queue has a mutex of its own, while mu_ guards the
 * records, the dialog script and the run's state.
 */
#include "test_shell.hpp"

#include <algorithm>
#include <future>

#include "menu_checks.hpp"

namespace porvale::app::testing {

TestShell::TestShell() {
  loop_thread_ = std::thread([state = loop_] { loop(state); });
  main_id_ = loop_thread_.get_id();
}

// A job on the loop may drop the last owner of the shell. The thread cannot join itself, so it is
// detached then; it keeps its own reference to the queue and can still drain it.
TestShell::~TestShell() {
  stop_loop();
  if (!loop_thread_.joinable()) return;
  if (std::this_thread::get_id() == main_id_) loop_thread_.detach();
  else loop_thread_.join();
}

void TestShell::loop(const std::shared_ptr<Loop>& state) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lk(state->mu);
      // Stopping alone does not end the loop: with two jobs queued at stop_loop(), both still run,
      // and the third pass finds the queue empty and returns.
      state->cv.wait(lk, [&] { return state->stopping || !state->jobs.empty(); });
      if (state->jobs.empty()) return;  // stopping and drained
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    // The queue's lock is released by now, so a job may post further jobs without deadlocking.
    job();
  }
}

void TestShell::stop_loop() {
  {
    std::lock_guard lk(loop_->mu);
    loop_->stopping = true;
  }
  loop_->cv.notify_all();
}

bool TestShell::on_main_thread() const { return std::this_thread::get_id() == main_id_; }

shell::ShellStatus TestShell::post_to_main(std::function<void()> job) {
  {
    std::lock_guard lk(loop_->mu);
    // Checked under the same lock that sets the flag, so a job is either refused here or queued in
    // time for the loop to run it before it ends.
    if (loop_->stopping) return tl::unexpected(std::string("the main loop is no longer running"));
    loop_->jobs.push_back(std::move(job));
  }
  loop_->cv.notify_all();
  return {};
}

void TestShell::on_main(const std::function<void()>& job) {
  // Already on the loop, the job runs in place; posting it and waiting would block the one thread
  // that could run it.
  if (on_main_thread()) return job();
  std::promise<void> done;
  auto f = done.get_future();
  // Capturing by reference holds because this frame waits until the job is done. A refused post
  // skips the wait, and the job does not run.
  if (post_to_main([&] {
        job();
        done.set_value();
      }))
    f.wait();
}

shell::ShellStatus TestShell::run(frame::Application& app, const shell::AppContext& context) {
  {
    std::lock_guard lk(mu_);
    context_ = context;
  }
  on_main([&] {
    app.build_menu();
    app.setup();
  });
  // running_ is set only after the setup job has returned, so a true wait_until_running() means
  // the setup is complete.
  std::unique_lock lk(mu_);
  running_ = true;
  // closed_ is not reset anywhere, so a close() that came before this point ends the run at once
  // too.
  if (close_after_setup_) closed_ = true;
  cv_.notify_all();
  cv_.wait(lk, [&] { return closed_; });
  running_ = false;
  return {};
}

void TestShell::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool TestShell::wait_until_running(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return running_; });
}

std::optional<shell::CommandResult> TestShell::call(frame::Application& app, std::string name, shell::Json args,
                                             std::chrono::milliseconds timeout) {
  auto answer = std::make_shared<std::promise<shell::CommandResult>>();
  auto f = answer->get_future();
  // Promise and flag are shared with the reply, which may come after this call has timed out and
  // returned. The flag drops a second reply, since setting a promise twice throws.
  auto once = std::make_shared<std::once_flag>();
  shell::PageCall call{name, std::move(args), [log = answered_, name, answer, once](shell::CommandResult r) {
                  std::call_once(*once, [&] {
                    {
                      // Logged before the promise is set, so a caller that has its answer already
                      // finds it counted by answered().
                      std::lock_guard lk(log->mu);
                      log->names.push_back(name);
                    }
                    answer->set_value(std::move(r));
                  });
                }};
  auto posted = post_to_main([&app, call = std::move(call)]() mutable { app.deliver_page_call(std::move(call)); });
  // A refused post and a timeout both give nullopt; the caller cannot tell them apart.
  if (!posted) return std::nullopt;
  if (f.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return f.get();
}

std::size_t TestShell::answered(std::string_view name) const {
  std::lock_guard lk(answered_->mu);
  return static_cast<std::size_t>(std::count(answered_->names.begin(), answered_->names.end(), name));
}

shell::ShellStatus TestShell::emit_to_page(std::string_view event, const std::string& payload_json) {
  {
    std::lock_guard lk(mu_);
    events_.push_back({std::string(event), shell::Json::parse(payload_json)});
  }
  event_cv_.notify_all();
  return {};
}

std::vector<RecordedEvent> TestShell::events() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::vector<RecordedEvent> TestShell::events_named(std::string_view name) const {
  std::lock_guard lk(mu_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

bool TestShell::wait_for_event(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(mu_);
  // Events recorded before the wait count as well, back to the last clear_events(), so one that
  // arrived early is not missed.
  return event_cv_.wait_for(lk, timeout, [&] {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n >= count;
  });
}

void TestShell::clear_events() {
  std::lock_guard lk(mu_);
  events_.clear();
}

void TestShell::set_menu(const frame::MenuModel& model) {
  std::lock_guard lk(mu_);
  ++menus_;
  collect_checks(model.entries, checks_);
}

std::optional<bool> TestShell::menu_checked(std::string_view id) const {
  std::lock_guard lk(mu_);
  auto it = checks_.find(id);
  if (it == checks_.end()) return std::nullopt;
  return it->second;
}

void TestShell::set_menu_checked(std::string_view id, bool checked) {
  std::lock_guard lk(mu_);
  checks_.insert_or_assign(std::string(id), checked);
}

void TestShell::script(DialogScript answer) {
  std::lock_guard lk(mu_);
  script_.push_back(std::move(answer));
}

template <class T>
T TestShell::next_answer(const char* kind, T fallback) {
  std::lock_guard lk(mu_);
  dialogs_.emplace_back(kind);
  if (script_.empty()) return fallback;
  DialogScript next = std::move(script_.front());
  script_.pop_front();
  if (auto* v = std::get_if<T>(&next)) return std::move(*v);
  return fallback;
}

void TestShell::open_dialog(const shell::OpenDialogOptions&, std::function<void(shell::PathsAnswer)> done) {
  // next_answer has released mu_ before done runs on the caller's thread, so done may call back
  // into the shell.
  done(next_answer<shell::PathsAnswer>("open", shell::PathsAnswer(std::nullopt)));
}
void TestShell::save_dialog(const shell::SaveDialogOptions&, std::function<void(shell::PathAnswer)> done) {
  done(next_answer<shell::PathAnswer>("save", shell::PathAnswer(std::nullopt)));
}
void TestShell::message_dialog(const shell::MessageDialogOptions&, std::function<void(shell::ShellStatus)> done) {
  done(next_answer<shell::ShellStatus>("message", shell::ShellStatus{}));
}
void TestShell::ask_dialog(const shell::AskDialogOptions&, std::function<void(shell::AskAnswer)> done) {
  done(next_answer<shell::AskAnswer>("ask", shell::AskAnswer(false)));
}
void TestShell::ask_three(const shell::ThreeButtonOptions& options, std::function<void(shell::ChoiceAnswer)> done) {
  {
    std::lock_guard lk(mu_);
    last_three_ = options;
  }
  // Unlike the other dialogs, an unscripted question here answers with an error instead of a
  // neutral value.
  done(next_answer<shell::ChoiceAnswer>("ask_three", tl::unexpected(std::string("no scripted answer"))));
}

std::vector<std::string> TestShell::dialogs_asked() const {
  std::lock_guard lk(mu_);
  return dialogs_;
}
std::optional<shell::ThreeButtonOptions> TestShell::last_three_button() const {
  std::lock_guard lk(mu_);
  return last_three_;
}

shell::ShellStatus TestShell::start_drag(shell::DragOutRequest request) {
  std::lock_guard lk(mu_);
  // A refused drag is neither counted nor kept as the last one.
  if (drag_error_) return tl::unexpected(*drag_error_);
  ++drags_;
  last_drag_ = std::move(request);
  return {};
}
void TestShell::fail_drags_with(std::optional<std::string> error) {
  std::lock_guard lk(mu_);
  drag_error_ = std::move(error);
}
std::size_t TestShell::drags_started() const {
  std::lock_guard lk(mu_);
  return drags_;
}
std::optional<shell::DragOutRequest> TestShell::last_drag() const {
  std::lock_guard lk(mu_);
  return last_drag_;
}

shell::ShellStatus TestShell::reveal_path(const std::string& path) {
  std::lock_guard lk(mu_);
  revealed_.push_back(path);
  return {};
}
shell::ShellStatus TestShell::open_path(const std::string& path) {
  std::lock_guard lk(mu_);
  opened_.push_back(path);
  return {};
}
std::vector<std::string> TestShell::revealed() const {
  std::lock_guard lk(mu_);
  return revealed_;
}
std::vector<std::string> TestShell::opened() const {
  std::lock_guard lk(mu_);
  return opened_;
}
std::size_t TestShell::menus_set() const {
  std::lock_guard lk(mu_);
  return menus_;
}
std::optional<shell::AppContext> TestShell::context() const {
  std::lock_guard lk(mu_);
  return context_;
}

}  // namespace porvale::app::testing

// A display-free shell for the menu tests: it realises a menu model as a table of check
// states, flips a check item when the user "chooses" it (as a desktop toolkit does before
// it reports the choice), records emitted events and opened paths.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/menu_model.hpp"
#include "menu_checks.hpp"
#include "porvale/engine/log.hpp"
#include "frame/application.hpp"

namespace porvale::app::testing {

// Everything happens within the call that asks for it: there is no event loop, dialogs answer
// before their function returns, and posted jobs are run directly. Tests can therefore check
// results without waiting. The lock covers only the recorded events; the menu, the check states
// and the opened paths are plain members.
class FakeShell final : public shell::Shell {
 public:
  shell::ShellStatus run(frame::Application&, const shell::AppContext&) override { return {}; }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  // Runs the job on the calling thread before returning, so its effects are visible at once.
  shell::ShellStatus post_to_main(std::function<void()> job) override {
    job();
    return {};
  }
  shell::ShellStatus emit_to_page(std::string_view event, const std::string& payload) override {
    std::lock_guard lk(mu_);
    events.emplace_back(std::string(event), payload);
    return {};
  }
  // Check states are rebuilt from the model, so earlier flips are lost unless the new model
  // carries them.
  void set_menu(const frame::MenuModel& model) override {
    menu = model;
    checks.clear();
    collect_checks(model.entries, checks);
  }
  // Empty for an id that is not a check item, which differs from an item that is unchecked.
  std::optional<bool> menu_checked(std::string_view id) const override {
    auto it = checks.find(std::string(id));
    if (it == checks.end()) return std::nullopt;
    return it->second;
  }
  void set_menu_checked(std::string_view id, bool checked) override {
    // Uses find and not the index operator, which would add an entry for an unknown id.
    auto it = checks.find(std::string(id));
    if (it != checks.end()) it->second = checked;
  }
  // Both file dialogs answer as if cancelled, and the yes/no question below answers no.
  void open_dialog(const shell::OpenDialogOptions&, std::function<void(shell::PathsAnswer)> done) override { done(std::nullopt); }
  void save_dialog(const shell::SaveDialogOptions&, std::function<void(shell::PathAnswer)> done) override { done(std::nullopt); }
  void message_dialog(const shell::MessageDialogOptions&, std::function<void(shell::ShellStatus)> done) override { done({}); }
  void ask_dialog(const shell::AskDialogOptions&, std::function<void(shell::AskAnswer)> done) override { done(false); }
  void ask_three(const shell::ThreeButtonOptions&, std::function<void(shell::ChoiceAnswer)> done) override { done(0); }
  shell::ShellStatus start_drag(shell::DragOutRequest) override { return {}; }
  shell::ShellStatus reveal_path(const std::string&) override { return {}; }
  shell::ShellStatus open_path(const std::string& path) override {
    // The path is recorded before the error is considered, so failed attempts can be checked too.
    opened.push_back(path);
    if (open_error) return tl::unexpected(*open_error);
    return {};
  }

  // What the user does: a check item flips first, then the choice is reported.
  void choose(frame::Application& app, std::string_view id) {
    // The flip comes before the event, so a handler that asks for the state sees the new one: an
    // unchecked item already reads as checked. An id without a check state is only reported.
    if (auto it = checks.find(std::string(id)); it != checks.end()) it->second = !it->second;
    app.deliver_menu_event(id);
  }

  std::vector<std::pair<std::string, std::string>> take_events() {
    std::lock_guard lk(mu_);
    // Hands over the recorded events and leaves the list empty, so each call returns just what
    // came since the last one.
    return std::exchange(events, {});
  }

  frame::MenuModel menu;
  std::map<std::string, bool> checks;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> opened;
  // While this is set, open_path fails with its text; it stays in force until the test clears it.
  std::optional<std::string> open_error;

 private:
  // The thread that constructs the shell counts as the main thread.
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mu_;
};

// Keeps every event's level and message.
class RecordingLogger final : public engine::Logger {
 public:
  // Accepts every level and target, so no event is filtered out before it is recorded.
  bool enabled(engine::Level, std::string_view) const override { return true; }
  void log(engine::LogEvent event) override {
    std::lock_guard lk(mu_);
    // An event without a message is kept with an empty text, so its level is still seen.
    lines.emplace_back(event.level, event.message.value_or(""));
  }
  std::vector<std::pair<engine::Level, std::string>> take() {
    std::lock_guard lk(mu_);
    return std::exchange(lines, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<engine::Level, std::string>> lines;
};

}  // namespace porvale::app::testing

// The test shell: a Shell without a display. Its "main thread" is a loop on a thread of
// its own; it records every event the page would get, answers dialogs from a script,
// records drags, reveals, opens and menu states, and lets a test call page commands
// the way the page does (delivered on the main thread, answered through the reply).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "shell/app_context.hpp"
#include "frame/application.hpp"
#include "shell/shell.hpp"

namespace porvale::app::testing {

struct RecordedEvent {
  std::string name;
  shell::Json payload;
};

// A scripted dialog answer; the next dialog of any kind takes the next answer.
using DialogScript = std::variant<shell::PathsAnswer, shell::PathAnswer, shell::ShellStatus, shell::AskAnswer, shell::ChoiceAnswer>;

class TestShell final : public shell::Shell {
 public:
  TestShell();
  ~TestShell() override;

  // Shell.
  shell::ShellStatus run(frame::Application& app, const shell::AppContext& context) override;
  [[nodiscard]] bool on_main_thread() const override;
  shell::ShellStatus post_to_main(std::function<void()> job) override;
  shell::ShellStatus emit_to_page(std::string_view event, const std::string& payload_json) override;
  void set_menu(const frame::MenuModel& model) override;
  [[nodiscard]] std::optional<bool> menu_checked(std::string_view id) const override;
  void set_menu_checked(std::string_view id, bool checked) override;
  void open_dialog(const shell::OpenDialogOptions& options, std::function<void(shell::PathsAnswer)> done) override;
  void save_dialog(const shell::SaveDialogOptions& options, std::function<void(shell::PathAnswer)> done) override;
  void message_dialog(const shell::MessageDialogOptions& options, std::function<void(shell::ShellStatus)> done) override;
  void ask_dialog(const shell::AskDialogOptions& options, std::function<void(shell::AskAnswer)> done) override;
  void ask_three(const shell::ThreeButtonOptions& options, std::function<void(shell::ChoiceAnswer)> done) override;
  shell::ShellStatus start_drag(shell::DragOutRequest request) override;
  shell::ShellStatus reveal_path(const std::string& path) override;
  shell::ShellStatus open_path(const std::string& path) override;

  // run() returns once close() is called (or at once after setup when set).
  void close();
  void set_close_after_setup(bool close_after_setup) { close_after_setup_ = close_after_setup; }
  // Waits until run() has called setup (false on timeout).
  bool wait_until_running(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Calls a command as the page does: delivered on the main thread, then waits for its
  // answer (nullopt when none came in time).
  std::optional<shell::CommandResult> call(frame::Application& app, std::string name, shell::Json args = shell::Json::object(),
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // How many calls of that command have been answered so far (the answer given, whether or
  // not the caller has woken to it yet).
  [[nodiscard]] std::size_t answered(std::string_view name) const;
  // Runs a job on the main thread and waits for it.
  void on_main(const std::function<void()>& job);

  // Events.
  [[nodiscard]] std::vector<RecordedEvent> events() const;
  [[nodiscard]] std::vector<RecordedEvent> events_named(std::string_view name) const;
  bool wait_for_event(std::string_view name, std::size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  void clear_events();

  // Dialog script and what was asked.
  void script(DialogScript answer);
  [[nodiscard]] std::vector<std::string> dialogs_asked() const;  // "open", "save", ... in order
  [[nodiscard]] std::optional<shell::ThreeButtonOptions> last_three_button() const;

  // Recorded platform requests.
  [[nodiscard]] std::vector<std::string> revealed() const;
  [[nodiscard]] std::vector<std::string> opened() const;
  [[nodiscard]] std::size_t drags_started() const;
  [[nodiscard]] std::optional<shell::DragOutRequest> last_drag() const;
  void fail_drags_with(std::optional<std::string> error);
  [[nodiscard]] std::size_t menus_set() const;
  [[nodiscard]] std::optional<shell::AppContext> context() const;
  // Whether the loop thread still takes jobs (stop_loop makes post_to_main fail).
  void stop_loop();

 private:
  // The loop's queue, shared with the loop thread so that the shell may even be
  // destroyed by a job on that thread (it then lets the thread finish on its own).
  struct Loop {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
  };
  template <class T>
  T next_answer(const char* kind, T fallback);
  static void loop(const std::shared_ptr<Loop>& state);

  std::shared_ptr<Loop> loop_ = std::make_shared<Loop>();
  std::thread::id main_id_;
  std::thread loop_thread_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;  // the run's start and end
  // A new event, apart from cv_: the run waiting for its end is not woken for each event.
  mutable std::condition_variable event_cv_;

  bool running_ = false;
  bool closed_ = false;
  bool close_after_setup_ = false;
  std::optional<shell::AppContext> context_;

  std::vector<RecordedEvent> events_;
  // Shared with the answers' callbacks, which may outlive this shell (work left to the process).
  struct AnsweredLog {
    std::mutex mu;
    std::vector<std::string> names;
  };
  std::shared_ptr<AnsweredLog> answered_ = std::make_shared<AnsweredLog>();
  std::deque<DialogScript> script_;
  std::vector<std::string> dialogs_;
  std::optional<shell::ThreeButtonOptions> last_three_;
  std::vector<std::string> revealed_;
  std::vector<std::string> opened_;
  std::size_t drags_ = 0;
  std::optional<shell::DragOutRequest> last_drag_;
  std::optional<std::string> drag_error_;
  std::size_t menus_ = 0;
  std::map<std::string, bool, std::less<>> checks_;
};

}  // namespace porvale::app::testing

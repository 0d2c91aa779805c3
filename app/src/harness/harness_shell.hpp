// The harness shell: the whole native side with JSON lines on standard input and output
// instead of a window (the protocol is in README.md beside this file). The process's
// main thread runs the loop; a reader thread turns input lines into loop jobs.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "harness/dialog_script.hpp"
#include "porvale/sim/sim_port.hpp"
#include "frame/application.hpp"
#include "shell/shell.hpp"

namespace porvale::app::harness {

class HarnessShell final : public shell::Shell {
 public:
  // `sim` is the simulated device the "sim" lines act on (none without --sim).
  HarnessShell(std::istream& in, std::ostream& out, std::shared_ptr<sim::SimPort> sim);
  ~HarnessShell() override;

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

  // One output line (a JSON object), written whole and flushed.
  void write_line(const shell::Json& line);

 private:
  void handle_line(frame::Application& app, const std::string& text);
  void handle_sim(const shell::Json& line);

  std::istream& in_;
  std::ostream& out_;
  std::shared_ptr<sim::SimPort> sim_;
  std::thread::id main_id_;
  std::thread reader_;

  // The loop's jobs. The reader thread keeps a share of its own: after a "quit" line it
  // still waits for input and ends with the process, after this shell is gone.
  struct Jobs {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool quitting = false;
    // Queues a job for the loop; false once the loop has ended.
    bool post(std::function<void()> job);
    void quit();
  };
  std::shared_ptr<Jobs> jobs_ = std::make_shared<Jobs>();
  std::mutex out_mu_;

  // Touched on the main thread only.
  DialogScript dialogs_;
  std::map<std::string, bool, std::less<>> checks_;
};

}  // namespace porvale::app::harness

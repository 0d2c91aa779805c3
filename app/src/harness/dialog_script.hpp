// Native dialogs answered from a script instead of a person: each dialog is announced as
// a line {"dialog": kind, "options": {...}} and takes the oldest queued answer, or waits
// for the next one. The answers' forms are in README.md beside this file. Used by the
// harness and by porvale-sim's test control; main thread only.
#pragma once

#include <deque>
#include <functional>

#include "shell/shell.hpp"

namespace porvale::app::harness {

class DialogScript {
 public:
  // `announce` writes one line (a JSON object) where the script's author reads it.
  explicit DialogScript(std::function<void(const shell::Json&)> announce) : announce_(std::move(announce)) {}

  // Answers the oldest open dialog, or keeps the answer for the next one.
  void answer(shell::Json answer);
  // The window closed: every dialog still open, and any opened later, answers as closed.
  void close_open();

  void open_dialog(const shell::OpenDialogOptions& options, std::function<void(shell::PathsAnswer)> done);
  void save_dialog(const shell::SaveDialogOptions& options, std::function<void(shell::PathAnswer)> done);
  void message_dialog(const shell::MessageDialogOptions& options, std::function<void(shell::ShellStatus)> done);
  void ask_dialog(const shell::AskDialogOptions& options, std::function<void(shell::AskAnswer)> done);
  void ask_three(const shell::ThreeButtonOptions& options, std::function<void(shell::ChoiceAnswer)> done);

 private:
  // A dialog waits for the next answer: at once when one is queued. `closed` is the
  // answer it gets when the window closes first (as a toolkit's dialog closed with its
  // window answers).
  void ask(std::string kind, shell::Json options, shell::Json closed, std::function<void(const shell::Json&)> answer);

  struct OpenDialog {
    std::function<void(const shell::Json&)> answer;
    shell::Json closed;
  };

  std::function<void(const shell::Json&)> announce_;
  std::deque<shell::Json> answers_;
  std::deque<OpenDialog> waiting_;
  bool closed_ = false;
};

}  // namespace porvale::app::harness

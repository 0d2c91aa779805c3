// porvale-sim's test control, for tests that drive the real window (WebDriver cannot reach
// native dialogs, the menu bar or the simulated cable). When PORVALE_SIM_CONTROL names a
// file, the program follows the JSON lines appended to it:
//   {"sim": "unplug"}, {"sim": "plug"}, {"sim": "fault", "fault": {...}}, ...  the device
//   {"answer": <value>}   the answer of the oldest open (or the next) native dialog
//   {"menu": "<item id>"} a menu item activated as the user would
// and writes to the file's name with ".out" added one line per dialog it opens
// ({"dialog": kind, "options": {...}}) and per line it followed ({"ack": ...} or
// {"error": why}). Native dialogs are answered only from the file then. The line forms
// are the harness's (app/src/harness/README.md). Never part of the program `porvale`.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "harness/dialog_script.hpp"
#include "porvale/sim/sim_port.hpp"
#include "window/gtk_shell.hpp"

namespace porvale::app::shell::gtk {

class TestControl {
 public:
  TestControl(std::filesystem::path file, std::shared_ptr<sim::SimPort> sim, std::shared_ptr<GtkShell> window);
  ~TestControl();
  TestControl(const TestControl&) = delete;
  TestControl& operator=(const TestControl&) = delete;

  // The window shell with its dialogs answered from the file; the program runs on it.
  [[nodiscard]] std::shared_ptr<Shell> shell() const { return shell_; }

 private:
  void follow(std::stop_token stop);
  void handle_line(const std::string& text);
  void write_line(const Json& line);

  std::filesystem::path file_;
  std::shared_ptr<sim::SimPort> sim_;
  std::shared_ptr<GtkShell> window_;
  std::ofstream out_;
  harness::DialogScript dialogs_;
  std::shared_ptr<Shell> shell_;
  std::jthread reader_;
};

}  // namespace porvale::app::shell::gtk

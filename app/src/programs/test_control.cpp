/*
 * Lets a control file act in place of a user at the real window. A reader thread polls the file
 * and posts each whole, non-empty line to the main thread, where it is parsed and goes to the
 * simulated device, the dialog script or the menu. The shell given to the program passes window
 * work on to the real shell and dialogs to the script. Replies and the script's own lines leave
 * through one output stream. Following begins when the window reports its start, and ends when the
 * control is destroyed or the window refuses a job.
 */
#include "programs/test_control.hpp"

#include <chrono>
#include <cstdio>

#include "harness/sim_lines.hpp"

namespace porvale::app::shell::gtk {

namespace {

// The window shell, with the native dialogs replaced by the control file's answers.
class ScriptedShell final : public Shell {
 public:
  ScriptedShell(std::shared_ptr<GtkShell> window, harness::DialogScript& dialogs)
      : window_(std::move(window)), dialogs_(dialogs) {}

  ShellStatus run(frame::Application& app, const AppContext& context) override {
    auto ran = window_->run(app, context);
    dialogs_.close_open();  // as the window's own dialogs close with it
    return ran;
  }
  [[nodiscard]] bool on_main_thread() const override { return window_->on_main_thread(); }
  ShellStatus post_to_main(std::function<void()> job) override { return window_->post_to_main(std::move(job)); }
  ShellStatus emit_to_page(std::string_view event, const std::string& payload) override {
    return window_->emit_to_page(event, payload);
  }
  void set_menu(const frame::MenuModel& model) override { window_->set_menu(model); }
  [[nodiscard]] std::optional<bool> menu_checked(std::string_view id) const override {
    return window_->menu_checked(id);
  }
  void set_menu_checked(std::string_view id, bool checked) override { window_->set_menu_checked(id, checked); }
  void open_dialog(const OpenDialogOptions& o, std::function<void(PathsAnswer)> done) override {
    dialogs_.open_dialog(o, std::move(done));
  }
  void save_dialog(const SaveDialogOptions& o, std::function<void(PathAnswer)> done) override {
    dialogs_.save_dialog(o, std::move(done));
  }
  void message_dialog(const MessageDialogOptions& o, std::function<void(ShellStatus)> done) override {
    dialogs_.message_dialog(o, std::move(done));
  }
  void ask_dialog(const AskDialogOptions& o, std::function<void(AskAnswer)> done) override {
    dialogs_.ask_dialog(o, std::move(done));
  }
  void ask_three(const ThreeButtonOptions& o, std::function<void(ChoiceAnswer)> done) override {
    dialogs_.ask_three(o, std::move(done));
  }
  ShellStatus start_drag(DragOutRequest request) override { return window_->start_drag(std::move(request)); }
  ShellStatus reveal_path(const std::string& path) override { return window_->reveal_path(path); }
  ShellStatus open_path(const std::string& path) override { return window_->open_path(path); }
  void release_page_memory(std::function<void(bool)> done) override { window_->release_page_memory(std::move(done)); }

 private:
  std::shared_ptr<GtkShell> window_;
  // Owned by TestControl, not by this shell: dialog calls here are valid only while that object
  // lives, though the shell itself is shared.
  harness::DialogScript& dialogs_;
};

}  // namespace

// The initialisers read the members, since the parameters have been moved from, and rely on the
// order in the class: file_ before out_, window_ and dialogs_ before shell_. The output name is
// built on a copy of the path, as concat changes its object: "ctl" stays in file_ and "ctl.out" is
// opened, appending to what it holds.
TestControl::TestControl(std::filesystem::path file, std::shared_ptr<sim::SimPort> sim,
                         std::shared_ptr<GtkShell> window)
    : file_(std::move(file)),
      sim_(std::move(sim)),
      window_(std::move(window)),
      out_(std::filesystem::path(file_).concat(".out"), std::ios::app),
      dialogs_([this](const Json& line) { write_line(line); }),
      shell_(std::make_shared<ScriptedShell>(window_, dialogs_)) {
  // Lines are followed once the window's loop takes jobs.
  window_->on_started([this] { reader_ = std::jthread([this](std::stop_token stop) { follow(stop); }); });
}

// Joins the reader before the members it uses are destroyed; a reader asleep notices the request
// at its next pass. There is no thread to join when the window never started.
TestControl::~TestControl() {
  reader_.request_stop();
  if (reader_.joinable()) reader_.join();
}

// Reads the lines appended to the file as they come; a line counts once it is whole.
void TestControl::follow(std::stop_token stop) {
  std::ifstream in;
  std::string pending;
  while (!stop.stop_requested()) {
    // Tried again on each pass, so the file may appear after the program starts. Reading begins at
    // its first byte, so lines already there are followed too.
    if (!in.is_open()) in.open(file_, std::ios::binary);
    if (in.is_open()) {
      char buffer[4096];
      for (;;) {
        in.read(buffer, sizeof buffer);
        const auto got = in.gcount();
        // The last read before the end is short and sets the stream's fail state, yet its bytes
        // count; only an empty read ends the loop.
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      in.clear();  // at the end for now; more may be appended
      // A read may stop inside a line: from one whole line and half of the next, the first is
      // posted and the half stays in `pending` until its newline arrives.
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.empty()) continue;
        // The job takes its own copy of the line, as this one is gone by the next turn.
        if (!window_->post_to_main([this, line] { handle_line(line); })) return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Runs on the main thread, where follow posts it. The first key found decides, in the order sim,
// answer, menu, so a line with both "sim" and "menu" reaches the device only. A bad line gets an
// error reply and the following goes on.
void TestControl::handle_line(const std::string& text) {
  Json line;
  try {
    line = Json::parse(text);
  } catch (const Json::exception& e) {
    return write_line({{"error", std::string("invalid line: ") + e.what()}});
  }
  if (!line.is_object()) return write_line({{"error", "invalid line: not a JSON object"}});
  if (line.contains("sim")) return write_line(harness::apply_sim_line(*sim_, line));
  if (line.contains("answer")) {
    dialogs_.answer(line.at("answer"));
    return write_line({{"ack", "answer"}});
  }
  // A "menu" that is not a string falls through to the last error.
  if (line.contains("menu") && line.at("menu").is_string()) {
    const auto item = line.at("menu").get<std::string>();
    if (!window_->activate_menu_item(item)) return write_line({{"error", "no menu item \"" + item + "\""}});
    return write_line({{"ack", "menu"}, {"item", item}});
  }
  write_line({{"error", "invalid line: expected one of sim, answer, menu"}});
}

// Without indentation the JSON stays on one line, and bytes that are not valid UTF-8 are replaced
// where dump would otherwise throw. Flushed each time, so a test polling the file sees the line at
// once.
void TestControl::write_line(const Json& line) {
  out_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out_.flush();
}

}  // namespace porvale::app::shell::gtk

// The window shell on GTK 3 and WebKitGTK 4.1: one GtkWindow with a GtkMenuBar above a
// WebKitWebView. The page comes from the "porvale" scheme out of the embedded asset
// table, with its content policy as a response header; navigation elsewhere is refused.
// Page calls arrive through the script message handler "porvale" (with reply) and are
// answered on the main thread; events go out through window.__porvale_emit, those that wait
// together in one script at most once a frame, each reply after the events queued before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "frame/menu_model.hpp"
#include "shell/app_context.hpp"
#include "frame/application.hpp"
#include "shell/shell.hpp"
#include "window/page_delivery.hpp"

namespace porvale::app::shell::gtk {

class GtkShell final : public Shell {
 public:
  GtkShell();
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  ShellStatus run(frame::Application& app, const AppContext& context) override;
  [[nodiscard]] bool on_main_thread() const override;
  ShellStatus post_to_main(std::function<void()> job) override;
  ShellStatus emit_to_page(std::string_view event, const std::string& payload_json) override;

  void set_menu(const frame::MenuModel& model) override;
  [[nodiscard]] std::optional<bool> menu_checked(std::string_view id) const override;
  void set_menu_checked(std::string_view id, bool checked) override;

  void open_dialog(const OpenDialogOptions& options, std::function<void(PathsAnswer)> done) override;
  void save_dialog(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) override;
  void message_dialog(const MessageDialogOptions& options, std::function<void(ShellStatus)> done) override;
  void ask_dialog(const AskDialogOptions& options, std::function<void(AskAnswer)> done) override;
  void ask_three(const ThreeButtonOptions& options, std::function<void(ChoiceAnswer)> done) override;

  ShellStatus start_drag(DragOutRequest request) override;
  ShellStatus reveal_path(const std::string& path) override;
  ShellStatus open_path(const std::string& path) override;
  void release_page_memory(std::function<void(bool)> done) override;

  // Lets a driver steer the window (porvale-sim's test runs only; see gtk_automation.hpp):
  // the web view is made controlled by automation, and `accept` is handed the view's
  // context once the view exists. Call before `run`.
  using AcceptAutomation = std::function<void(WebKitWebContext*, GtkShell&)>;
  void allow_automation(AcceptAutomation accept) { accept_automation_ = std::move(accept); }

  // ---- for the program's own tests and tools (main thread) ----
  // Called once the window is shown and the shell's loop is about to run.
  void on_started(std::function<void()> callback) { on_started_ = std::move(callback); }
  // Activates a menu item as the user would (check items flip first); false when unknown.
  bool activate_menu_item(std::string_view id);
  // Closes the window, which ends the loop.
  void quit();
  [[nodiscard]] GtkWidget* window() const { return window_; }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }
  [[nodiscard]] GtkWidget* menu_bar() const { return menu_bar_; }
  // The arguments of deliveries handed to WebKit and not released yet.
  [[nodiscard]] std::size_t delivery_arguments_held() const { return arguments_held_->load(); }

  // ---- signal handlers (internal) ----
  void handle_scheme_request(WebKitURISchemeRequest* request);
  gboolean handle_script_message(JSCValue* value, WebKitScriptMessageReply* reply);
  gboolean handle_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void handle_menu_activate(GtkMenuItem* item);
  void handle_standard_item(frame::StandardRole role, const frame::StandardItem& item);
  void handle_window_destroyed();

  // Open dialogs, each with the way to close it unanswered-as-closed when the window goes.
  void track_dialog(gpointer dialog, std::function<void()> close);
  void untrack_dialog(gpointer dialog);

  struct DropState;
  [[nodiscard]] DropState& drops() { return *drops_; }
  void deliver_drop(const FileDrop& drop);

 private:
  void build_window(const AppContext& context);
  // Has the web process load the page's collector when it is beside the program.
  void load_page_collector();
  void load_uri(const std::string& uri);
  // Answers a page call with the events that ride along (a JSON array text, or empty).
  void answer(WebKitScriptMessageReply* reply, JSCContext* js, CommandResult result,
              const std::string& riding_events);
  GtkWidget* realise_entry(const frame::MenuEntry& entry);
  GtkWidget* realise_submenu(const frame::Submenu& submenu);
  void show_about(const frame::AboutData& data);
  void connect_drops();
  void close_open_dialogs();
  // Hands the page what waits in `delivery_`: soon, but a frame after the last delivery ended,
  // and events a moment later while a command runs that may take them along.
  void schedule_delivery();
  void plan_delivery();
  // A reply was queued: a delivery held back for it goes now.
  void hurry_delivery();
  void deliver_to_page();
  // The delivery of `events` events has reached the page: these replies go now.
  void delivered(std::vector<PageDelivery::Reply> replies, std::size_t events);

  struct MenuCheck {
    GtkCheckMenuItem* item = nullptr;
    gulong handler = 0;
  };

  frame::Application* app_ = nullptr;
  const AppContext* context_ = nullptr;
  std::thread::id main_thread_;
  std::atomic<bool> accepting_{false};
  std::atomic<bool> window_alive_{false};
  GtkWidget* window_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  bool collector_loaded_ = false;
  std::map<std::string, MenuCheck, std::less<>> checks_;
  std::map<std::string, GtkMenuItem*, std::less<>> items_;
  std::map<gpointer, std::function<void()>> open_dialogs_;
  std::vector<std::unique_ptr<frame::StandardItem>> standard_items_;
  bool fullscreen_ = false;
  AcceptAutomation accept_automation_;
  std::function<void()> on_started_;
  std::unique_ptr<DropState> drops_;
  PageDelivery delivery_;
  // When the last delivery ended (monotonic microseconds).
  std::atomic<std::int64_t> last_delivery_us_{0};
  // Page calls handed to the program and not answered yet (their pending state shares it).
  std::shared_ptr<std::atomic<int>> open_calls_ = std::make_shared<std::atomic<int>>(0);
  // Counts the deliveries' arguments alive (each releases its count as it goes).
  std::shared_ptr<std::atomic<std::size_t>> arguments_held_ = std::make_shared<std::atomic<std::size_t>>(0);
  // The delivery held back for a reply to take it along (main thread only).
  guint held_delivery_ = 0;
  // When the page's last call was handed over (monotonic microseconds, main thread only).
  gint64 last_call_us_ = 0;
};

// Spawns a program with an argument vector (never through a shell), searching PATH, and
// does not wait for it. The error says why it could not be started.
ShellStatus spawn_detached(const std::vector<std::string>& argv);

}  // namespace porvale::app::shell::gtk

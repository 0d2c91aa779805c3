// The window shell: what the application asks of the desktop toolkit that shows its one
// window. The application itself (managed state, dispatcher, menus, events) is
// toolkit-neutral and lives in frame/application.hpp; a Shell drives it: it creates the
// window from the AppContext, realises the menu model, hands page calls, menu events and
// file drops to the Application, and serves dialogs, drags, reveal and open requests.
//
// Threads: `run` is called on the process's main thread and the shell's loop runs there.
// Every method marked "main thread" may only be called there (use
// AppHandle::run_on_main / run_on_main_and_wait from elsewhere). The others may be called
// from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

// The menu model: items, check items, submenus, separators and accelerators, with an id
// per item that its events carry. Defined in frame/menu_model.hpp.
namespace porvale::app::frame {
struct MenuModel;
class Application;
}  // namespace porvale::app::frame

namespace porvale::app::shell {

struct AppContext;

// Ordered: replies and payloads keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

// Success or an error text (for every shell operation that can fail).
using ShellStatus = tl::expected<void, std::string>;

// The answer of a page command: its JSON result, or the text that rejects the page's call.
using CommandResult = tl::expected<Json, std::string>;
// One-shot reply channel of a page call. May be called from any thread, exactly once;
// the shell marshals the answer to the page itself.
using Reply = std::function<void(CommandResult)>;

// One page call as the shell hands it to the Application.
struct PageCall {
  std::string name;  // the command name, unchanged
  Json args;         // the argument object (top-level keys in lower camel case)
  Reply reply;
};

// ---- native dialogs --------------------------------------------------------------

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  bool directory = false;  // pick folders instead of files
  bool multiple = false;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string title;
  std::optional<std::string> default_path;  // a folder, a file name, or both
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "OK";
};

// A yes/no question; only the yes button confirms.
struct AskDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Warning;
  std::string yes_label = "Yes";
  std::string no_label = "No";
};

// The three-button question: an application-modal warning alert with the caller's
// button labels, answered with the index of the chosen button.
struct ThreeButtonOptions {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
};

// Chosen paths (none when the user cancelled), or an error text when the dialog failed.
using PathsAnswer = tl::expected<std::optional<std::vector<std::string>>, std::string>;
using PathAnswer = tl::expected<std::optional<std::string>, std::string>;
using AskAnswer = tl::expected<bool, std::string>;
using ChoiceAnswer = tl::expected<std::size_t, std::string>;

// ---- drag-out ------------------------------------------------------------------------

struct DragItem {
  std::string name;        // the promised file or folder name
  bool is_folder = false;
};

// Answer of one promised write: success once the file (or folder) is in place, or an
// error text for the drop target.
using PromiseDone = std::function<void(ShellStatus)>;

struct DragOutRequest {
  std::vector<DragItem> items;
  // The drop target chose `dest_path` (a local path) for item `index`. Called by the
  // shell on the main thread; the callee answers through `done`, from any thread.
  std::function<void(std::size_t index, std::string dest_path, PromiseDone done)> write_promise;
};

// ---- file drops ----------------------------------------------------------------------

enum class FileDropKind { Enter, Over, Leave, Drop };

struct FileDrop {
  FileDropKind kind = FileDropKind::Drop;
  std::vector<std::string> paths;  // the dragged paths (Enter and Drop)
  double x = 0;                    // pointer position in the web view, logical pixels
  double y = 0;
};

// ---- the shell -------------------------------------------------------------------------

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs the application until its window closes: creates the window "main" from the
  // context and loads its page, calls app.build_menu() and realises the model, calls
  // app.setup() once, then runs the main loop. Page calls go to app.deliver_page_call,
  // menu activations to app.deliver_menu_event, file drops to app.deliver_file_drop.
  // Main thread. An error text when the application could not run.
  virtual ShellStatus run(frame::Application& app, const AppContext& context) = 0;

  // Whether the calling thread is the shell's main thread.
  [[nodiscard]] virtual bool on_main_thread() const = 0;
  // Queues a job for the main loop, which runs it once. Fails (and drops the job without
  // running it) when the loop no longer takes jobs. Any thread.
  virtual ShellStatus post_to_main(std::function<void()> job) = 0;

  // Sends an event with its serialised JSON payload to every web view. The Application
  // has already checked the name. Any thread.
  virtual ShellStatus emit_to_page(std::string_view event, const std::string& payload_json) = 0;

  // Realises the menu model as the window's menu bar (replacing any earlier one). Main thread.
  virtual void set_menu(const frame::MenuModel& model) = 0;
  // The checked state of a check item; none when the id is unknown. Main thread.
  [[nodiscard]] virtual std::optional<bool> menu_checked(std::string_view id) const = 0;
  // Sets a check item's state without reporting it as a menu event. Main thread.
  virtual void set_menu_checked(std::string_view id, bool checked) = 0;

  // Native dialogs. Main thread; `done` is called exactly once, on the main thread
  // (possibly before the call returns).
  virtual void open_dialog(const OpenDialogOptions& options, std::function<void(PathsAnswer)> done) = 0;
  virtual void save_dialog(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) = 0;
  virtual void message_dialog(const MessageDialogOptions& options, std::function<void(ShellStatus)> done) = 0;
  virtual void ask_dialog(const AskDialogOptions& options, std::function<void(AskAnswer)> done) = 0;
  virtual void ask_three(const ThreeButtonOptions& options, std::function<void(ChoiceAnswer)> done) = 0;

  // Starts a drag of device objects out of the window; returns once the drag session has
  // begun, or an error text. Main thread.
  virtual ShellStatus start_drag(DragOutRequest request) = 0;

  // Shows a local path selected in the desktop's file manager. Any thread.
  virtual ShellStatus reveal_path(const std::string& path) = 0;
  // Opens a local file in the desktop's default application for it. Any thread.
  virtual ShellStatus open_path(const std::string& path) = 0;

  // Asks the page's script engine to free now what the page no longer reaches; `done` is
  // told once, on any thread, whether a collection ran (never, in a shell without such a
  // call). Any thread.
  virtual void release_page_memory(std::function<void(bool)> done) { done(false); }
};

}  // namespace porvale::app::shell

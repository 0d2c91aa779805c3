// The toolkit-neutral application that a Shell runs: the managed values (one per type,
// shared by reference with every command and task), the page's native services
// (plugins), the menu builder, the menu-event listener, the setup step and the command
// dispatcher. AppHandle is the copyable handle commands and tasks keep: it emits events,
// runs jobs on the main thread, finds managed values and spawns tasks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "porvale/engine/device.hpp"
#include "porvale/engine/task_pool.hpp"
#include "shell/app_context.hpp"
#include "shell/shell.hpp"

namespace porvale::app::frame {

// Page events of the shell's own: files dragged onto the window. Payload
// {"paths": [...], "position": {"x": ..., "y": ...}}.
inline constexpr std::string_view kDragEnterEvent = "drop:enter";
inline constexpr std::string_view kDragOverEvent = "drop:over";
inline constexpr std::string_view kDragLeaveEvent = "drop:leave";
inline constexpr std::string_view kDragDropEvent = "drop:drop";

// An event name the shell accepts: non-empty; letters, digits, '-', '/', ':' and '_'.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// The one serialisation of everything sent to the page (replies, events, harness lines):
// compact, never throws, and a text holding invalid UTF-8 (a device's or a local file's
// name) goes with U+FFFD in place of the bad bytes instead of being refused or dropped.
[[nodiscard]] std::string page_json(const shell::Json& value);
// A text for the page (an error message): invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string page_text(std::string_view text);

// Where a task runs. Device work waits as long as the phone does: a phone that stops
// answering may hold every worker of its lane. Opening a session has workers of its own,
// so the requests a frozen phone holds never keep a new session from opening. Local work
// never waits on the device beyond a limit of its own, so it has workers of its own too
// and never queues behind device work.
enum class Lane { Device, Connect, Local };

// Workers of the connect lane: a connect and one that overlaps it.
inline constexpr std::size_t kConnectWorkers = 2;
// Workers of the local lane: its commands are short (a look at local folders, a log
// written, the device list, a session closed within its limit, a question posted to the
// main thread), one or two at a time.
inline constexpr std::size_t kLocalWorkers = 4;

// What the application runs on besides the shell: the lanes of tasks and the engine's
// environment (MTP port, clock, logger).
struct Services {
  std::shared_ptr<engine::TaskPool> device_lane;
  engine::Env env;
  std::shared_ptr<engine::TaskPool> local_lane = std::make_shared<engine::TaskPool>(kLocalWorkers);
  std::shared_ptr<engine::TaskPool> connect_lane = std::make_shared<engine::TaskPool>(kConnectWorkers);
};

// The managed values: one per type, created once, never replaced.
class ManagedState {
 public:
  // Registers a value; false (and nothing changes) when one of that type exists.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lk(mu_);
    return values_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }
  // The value of type T, or null when none is registered.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::shared_lock lk(mu_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

struct AppCore;
class WeakAppHandle;

// Sends page events through the shell without holding on to the application: for
// senders the application itself owns (the log sink), whose threads must never be the
// ones that end it.
class PageEmitter {
 public:
  explicit PageEmitter(std::shared_ptr<shell::Shell> shell) : shell_(std::move(shell)) {}
  // Checks the name, serialises the payload, hands it to the shell.
  shell::ShellStatus emit(std::string_view event, const shell::Json& payload) const;

 private:
  std::shared_ptr<shell::Shell> shell_;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Sends an event to every web view: checks the name, serialises the payload, hands it
  // to the shell. Errors name the event; callers may drop them.
  shell::ShellStatus emit(std::string_view event, const shell::Json& payload) const;

  // Runs the job on the main thread: at once when called there, else posted to the loop.
  shell::ShellStatus run_on_main(std::function<void()> job) const;

  // Runs `job` on the main thread and waits for its answer. `job` receives the answer
  // callback and may call it later (a dialog's response). On the main thread the job
  // runs inline and must answer before it returns, since the loop cannot run while this
  // waits. Fails with the shell's text when the loop no longer takes jobs.
  template <class T>
  tl::expected<T, std::string> await_main(std::function<void(std::function<void(T)>)> job) const;

  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const { return managed().get<T>(); }
  [[nodiscard]] ManagedState& managed() const;
  [[nodiscard]] shell::Shell& shell() const;
  [[nodiscard]] const engine::Env& env() const;
  // The next number in the order page calls were asked for (1, 2, ...): the dispatcher
  // numbers each call as it arrives, before it waits for a worker.
  [[nodiscard]] std::uint64_t number_call() const;
  // Starts a task on a lane (the device lane unless it says otherwise); nothing keeps a
  // handle on it. Dropped once the application has shut down.
  void spawn(std::function<void()> task, Lane lane = Lane::Device) const;
  // Starts a long-lived task (a watcher) on a thread of its own; it runs until `stop` is
  // requested when the application ends. False when the system refused the thread.
  bool spawn_long_lived(std::function<void(std::stop_token)> task) const;
  // A handle that does not keep the application alive (for values the application itself
  // owns, so that no cycle keeps it from ending).
  [[nodiscard]] WeakAppHandle weak() const;
  [[nodiscard]] PageEmitter page_emitter() const;

 private:
  std::shared_ptr<AppCore> core_;
};

class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  explicit WeakAppHandle(std::weak_ptr<AppCore> core) : core_(std::move(core)) {}
  [[nodiscard]] std::optional<AppHandle> lock() const {
    if (auto c = core_.lock()) return AppHandle(std::move(c));
    return std::nullopt;
  }

 private:
  std::weak_ptr<AppCore> core_;
};

inline WeakAppHandle AppHandle::weak() const { return WeakAppHandle(core_); }

// Counts the tasks and watchers still running, so the end can wait for them with a limit.
class RunningWork {
 public:
  void started();
  void finished();
  // True once nothing runs; false when `deadline` came first.
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

struct AppCore {
  AppCore(std::shared_ptr<shell::Shell> s, Services svc) : shell(std::move(s)), services(std::move(svc)) {}
  std::shared_ptr<shell::Shell> shell;
  Services services;
  ManagedState managed;

  // Takes no more tasks, asks the watchers to stop and waits for them and for the lanes'
  // tasks until `deadline`. True when all of them ended (the lanes are then joined); false
  // when some still run: they are left to end with the process, which must not wait for
  // them (the lanes are let go without joining). Called on the main thread, so no worker
  // ever joins itself; a second call does nothing more.
  bool shut_down(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

  std::atomic<std::uint64_t> calls_asked{0};
  std::mutex run_mu;
  bool shut = false;
  bool ended_cleanly = true;
  std::vector<std::jthread> watchers;
  std::shared_ptr<RunningWork> work = std::make_shared<RunningWork>();
};

// A native service of the page's: takes the calls it serves (returns true) and leaves
// the others alone.
using Plugin = std::function<bool(shell::PageCall& call, const AppHandle& app)>;
// The command dispatcher: true when it took the call and will answer it.
using Dispatcher = std::function<bool(shell::PageCall& call, const AppHandle& app)>;
using MenuBuilder = std::function<void(const AppHandle& app)>;
using MenuListener = std::function<void(const AppHandle& app, std::string_view item_id)>;
using SetupStep = std::function<void(const AppHandle& app)>;

class Application {
 public:
  Application(std::shared_ptr<shell::Shell> shell, Services services);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Building (before the shell runs).
  void register_plugin(std::string name, Plugin plugin);
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return core_->managed.manage(std::move(value));
  }
  void set_menu_builder(MenuBuilder builder);
  void add_menu_listener(MenuListener listener);
  void set_setup(SetupStep step);
  void set_dispatcher(Dispatcher dispatcher);
  [[nodiscard]] bool has_menu_listener() const { return !menu_listeners_.empty(); }

  // Runs the shell's loop with the context; returns the shell's error text on failure.
  shell::ShellStatus run(const shell::AppContext& context);
  // Ends the application's own work once the loop has returned (AppCore::shut_down).
  bool shut_down(std::chrono::steady_clock::time_point deadline) { return core_->shut_down(deadline); }

  // Called by the shell.
  void build_menu();
  void setup();
  // Plugins first, then the dispatcher; a call nobody takes is rejected with
  // "command {name} not found".
  void deliver_page_call(shell::PageCall call);
  void deliver_menu_event(std::string_view item_id);
  void deliver_file_drop(const shell::FileDrop& drop);

  [[nodiscard]] AppHandle handle() const { return AppHandle(core_); }

 private:
  std::shared_ptr<AppCore> core_;
  std::vector<std::pair<std::string, Plugin>> plugins_;
  MenuBuilder menu_builder_;
  std::vector<MenuListener> menu_listeners_;
  SetupStep setup_;
  Dispatcher dispatcher_;
};

template <class T>
tl::expected<T, std::string> AppHandle::await_main(std::function<void(std::function<void(T)>)> job) const {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The answer callback is the promise's only owner: a job dropped without running (or a
  // dialog that never answers and lets go of it) breaks the promise instead of hanging.
  std::function<void(T)> answer = [promise = std::move(promise), answered](T value) {
    if (!answered->exchange(true)) promise->set_value(std::move(value));
  };
  if (shell().on_main_thread()) {
    job(std::move(answer));
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return tl::unexpected<std::string>("the main thread cannot wait for its own loop");
  } else {
    auto posted = shell().post_to_main([job = std::move(job), answer = std::move(answer)]() mutable {
      job(std::move(answer));
    });
    if (!posted) return tl::unexpected<std::string>(posted.error());
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return tl::unexpected<std::string>("the main loop dropped the job before it answered");
  }
}

}  // namespace porvale::app::frame

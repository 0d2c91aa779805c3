/*
 * Connects the shell's callbacks to the registered plugins, menu listeners and dispatcher, and
 * runs background tasks that can be waited for at the end. Handles share one AppCore, which holds
 * the shell, the lanes and the watchers. Each task is counted in RunningWork before it is handed
 * over and uncounted when it ends. shut_down relies on that count: it first refuses new work under
 * run_mu, then asks the watchers to stop, waits, and either joins the threads or lets them go.
 */
#include "frame/application.hpp"

#include <system_error>

#include <fmt/format.h>

#include "porvale/engine/utf8.hpp"
#include "porvale/engine/records_json.hpp"

namespace porvale::app::frame {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // "drop:enter" passes, while a name with a space or a dot is refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string page_json(const shell::Json& value) { return engine::dump_compact(value); }

std::string page_text(std::string_view text) { return engine::lossy_utf8(text); }

shell::ShellStatus AppHandle::emit(std::string_view event, const shell::Json& payload) const {
  return page_emitter().emit(event, payload);
}

PageEmitter AppHandle::page_emitter() const { return PageEmitter(core_->shell); }

shell::ShellStatus PageEmitter::emit(std::string_view event, const shell::Json& payload) const {
  if (!is_valid_event_name(event))
    return tl::unexpected(fmt::format("invalid event name `{}`", event));
  return shell_->emit_to_page(event, page_json(payload));
}

shell::ShellStatus AppHandle::run_on_main(std::function<void()> job) const {
  // Running inline here means the job has finished on return; a posted job may still be waiting
  // when this returns.
  if (core_->shell->on_main_thread()) {
    job();
    return {};
  }
  return core_->shell->post_to_main(std::move(job));
}

ManagedState& AppHandle::managed() const { return core_->managed; }
shell::Shell& AppHandle::shell() const { return *core_->shell; }
const engine::Env& AppHandle::env() const { return core_->services.env; }
// fetch_add returns the old value, so the first call gets 1. Being atomic, it never gives two
// callers the same number.
std::uint64_t AppHandle::number_call() const { return core_->calls_asked.fetch_add(1) + 1; }

void RunningWork::started() {
  std::lock_guard lk(mu_);
  ++running_;
}

void RunningWork::finished() {
  {
    std::lock_guard lk(mu_);
    --running_;
  }
  // Notified after the lock is released, so a woken waiter need not block on it. WorkScope's
  // shared pointer keeps this object alive meanwhile.
  cv_.notify_all();
}

bool RunningWork::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lk(mu_);
  // The largest time point stands for no limit, so it takes the untimed wait and no arithmetic is
  // done on it.
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    cv_.wait(lk, [&] { return running_ == 0; });
    return true;
  }
  return cv_.wait_until(lk, deadline, [&] { return running_ == 0; });
}

namespace {

// Counts the work as running from its start until it returns (or throws).
struct WorkScope {
  // The constructor does not count anything: the spawner must already have called started(), so
  // work still queued is counted too.
  explicit WorkScope(std::shared_ptr<RunningWork> w) : work(std::move(w)) {}
  ~WorkScope() { work->finished(); }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;
  std::shared_ptr<RunningWork> work;
};

}  // namespace

void AppHandle::spawn(std::function<void()> task, Lane lane) const {
  // Held across the check, the count and the hand-over, so shut_down either sees this task in the
  // count or has already set shut and the task is dropped.
  std::lock_guard lk(core_->run_mu);
  const auto& pool = lane == Lane::Local     ? core_->services.local_lane
                     : lane == Lane::Connect ? core_->services.connect_lane
                                             : core_->services.device_lane;
  if (core_->shut || !pool) return;
  core_->work->started();
  pool->spawn([work = core_->work, task = std::move(task)] {
    WorkScope scope(work);
    task();
  });
}

bool AppHandle::spawn_long_lived(std::function<void(std::stop_token)> task) const {
  std::lock_guard lk(core_->run_mu);
  // A refusal because of shutdown still returns true; false is kept for a thread the system would
  // not create.
  if (core_->shut) return true;
  core_->work->started();
  try {
    core_->watchers.emplace_back([work = core_->work, task = std::move(task)](std::stop_token stop) {
      WorkScope scope(work);
      task(std::move(stop));
    });
  } catch (const std::system_error&) {
    // No thread started, so no WorkScope will undo the count; without this the wait in shut_down
    // would never reach zero.
    core_->work->finished();
    return false;
  }
  return true;
}

bool AppCore::shut_down(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::jthread> stopping;
  std::shared_ptr<engine::TaskPool> lanes[] = {nullptr, nullptr, nullptr};
  {
    // The watchers and lanes are moved out under the lock but waited for without it, because a
    // running task that calls spawn needs run_mu to be refused and go on.
    std::lock_guard lk(run_mu);
    if (shut) return ended_cleanly;
    shut = true;
    stopping.swap(watchers);
    lanes[0] = std::move(services.device_lane);
    lanes[1] = std::move(services.connect_lane);
    lanes[2] = std::move(services.local_lane);
  }
  // Only a request: a watcher ends when its own task notices the stop token.
  for (auto& t : stopping) t.request_stop();
  // Tasks may still spawn tasks (a channel's forwarder) until they end; those are refused
  // now, so the count only falls.
  const bool ended = work->wait_until(deadline);
  std::lock_guard lk(run_mu);
  ended_cleanly = ended;
  if (ended) {
    stopping.clear();                    // every watcher has returned: the joins are immediate
    for (auto& lane : lanes) lane.reset();  // so has every task: the workers are idle and join at once
  } else {
    // Something blocks (a device that does not answer): joining would hang the exit.
    for (auto& t : stopping) t.detach();
    // The heap copy is deliberately never freed, so the pool's reference count cannot reach zero
    // and its destructor does not run.
    for (auto& lane : lanes) (void)new std::shared_ptr<engine::TaskPool>(std::move(lane));  // never joined
  }
  return ended;
}
Application::Application(std::shared_ptr<shell::Shell> shell, Services services)
    : core_(std::make_shared<AppCore>(std::move(shell), std::move(services))) {}

// Without a deadline this waits until all work ends, unless shut_down was called earlier, in which
// case it returns at once.
Application::~Application() { (void)core_->shut_down(); }

void Application::register_plugin(std::string name, Plugin plugin) {
  plugins_.emplace_back(std::move(name), std::move(plugin));
}

void Application::set_menu_builder(MenuBuilder builder) {
  menu_builder_ = std::move(builder);
}

void Application::add_menu_listener(MenuListener listener) {
  menu_listeners_.push_back(std::move(listener));
}

void Application::set_setup(SetupStep step) {
  setup_ = std::move(step);
}

void Application::set_dispatcher(Dispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
}

shell::ShellStatus Application::run(const shell::AppContext& context) { return core_->shell->run(*this, context); }

void Application::build_menu() {
  if (menu_builder_) menu_builder_(handle());
}

void Application::setup() {
  if (setup_) setup_(handle());
}

void Application::deliver_page_call(shell::PageCall call) {
  const AppHandle app = handle();
  // Registration order decides: the first plugin to return true ends the search, and later ones
  // never see the call.
  for (auto& [name, plugin] : plugins_)
    if (plugin(call, app)) return;
  if (dispatcher_ && dispatcher_(call, app)) return;
  if (call.reply) call.reply(tl::unexpected(fmt::format("command {} not found", call.name)));
}

void Application::deliver_menu_event(std::string_view item_id) {
  const AppHandle app = handle();
  for (auto& listener : menu_listeners_) listener(app, item_id);
}

void Application::deliver_file_drop(const shell::FileDrop& drop) {
  // Stays empty for a kind outside the four cases, and emit refuses an empty name.
  std::string_view event;
  switch (drop.kind) {
    case shell::FileDropKind::Enter: event = kDragEnterEvent; break;
    case shell::FileDropKind::Over: event = kDragOverEvent; break;
    case shell::FileDropKind::Leave: event = kDragLeaveEvent; break;
    case shell::FileDropKind::Drop: event = kDragDropEvent; break;
  }
  shell::Json payload = {{"paths", drop.paths}, {"position", {{"x", drop.x}, {"y", drop.y}}}};
  (void)handle().emit(event, payload);
}

}  // namespace porvale::app::frame

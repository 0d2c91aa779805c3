/*
 * Carries traffic between the page, the window shell and the program's own parts, and owns the end
 * of background work. Page calls pass through the plugins and then the dispatcher, while events
 * travel the other way as checked names with serialised payloads. Handles and the Application work
 * on one AppCore, whose `run_mu` guards the shut flag, the watcher threads and the task pool. Once
 * shutdown has set that flag, new tasks are dropped without an error.
 */
#include "shell/application.hpp"

#include <fmt/format.h>

namespace porvale::app {

// Accepts ASCII letters, digits and `-/:_`, so "device:taken" passes while "device taken" fails on
// its space. The explicit ranges do not depend on the locale and refuse every byte of a multi-byte
// UTF-8 character.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

ShellStatus AppHandle::emit(std::string_view event, const Json& payload) const {
  return page_emitter().emit(event, payload);
}

PageEmitter AppHandle::page_emitter() const { return PageEmitter(core_->shell); }

ShellStatus PageEmitter::emit(std::string_view event, const Json& payload) const {
  if (!is_valid_event_name(event))
    return tl::unexpected(fmt::format("invalid event name `{}`", event));
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8, which a Linux file path need not be; the
    // caller gets that as an error result.
    text = payload.dump();
  } catch (const Json::exception& e) {
    return tl::unexpected(fmt::format("event `{}`: payload cannot be serialised: {}", event, e.what()));
  }
  return shell_->emit_to_page(event, text);
}

// On the main thread the job has finished when this returns; from another thread it is only
// queued, so whatever it captures must live until it runs.
ShellStatus AppHandle::run_on_main(std::function<void()> job) const {
  if (core_->shell->on_main_thread()) {
    job();
    return {};
  }
  return core_->shell->post_to_main(std::move(job));
}

ManagedState& AppHandle::managed() const { return core_->managed; }
Shell& AppHandle::shell() const { return *core_->shell; }
const engine::Env& AppHandle::env() const { return core_->services.env; }
void AppHandle::spawn(std::function<void()> task) const {
  // Checking and spawning under one lock keeps shutdown from taking the pool between the two.
  std::lock_guard lk(core_->run_mu);
  if (core_->shut || !core_->services.pool) return;
  core_->services.pool->spawn(std::move(task));
}

void AppHandle::spawn_long_lived(std::function<void(std::stop_token)> task) const {
  std::lock_guard lk(core_->run_mu);
  if (core_->shut) return;
  core_->watchers.emplace_back(std::move(task));
}

// Must not run on a watcher thread, which would then join itself. A second call finds no watchers
// and no pool, and does nothing.
void AppCore::shut_down() {
  std::vector<std::jthread> stopping;
  std::shared_ptr<engine::TaskPool> pool;
  {
    std::lock_guard lk(run_mu);
    shut = true;
    stopping.swap(watchers);
    pool = std::move(services.pool);
  }
  // Every watcher is told to stop before the first join, so they wind down together. This happens
  // outside `run_mu`, since a watcher calling `spawn` would otherwise block on the lock while
  // being joined.
  for (auto& t : stopping) t.request_stop();
  stopping.clear();  // joins
  pool.reset();      // the last owner finishes the queued tasks and joins its workers
}

Application::Application(std::shared_ptr<Shell> shell, Services services)
    : core_(std::make_shared<AppCore>(std::move(shell), std::move(services))) {}

Application::~Application() { core_->shut_down(); }

void Application::register_plugin(std::string name, Plugin plugin) {
  // The name is copied into the step before the next line moves it away.
  steps_.push_back("plugin:" + name);
  plugins_.emplace_back(std::move(name), std::move(plugin));
}

void Application::set_menu_builder(MenuBuilder builder) {
  steps_.emplace_back("menu_builder");
  menu_builder_ = std::move(builder);
}

void Application::add_menu_listener(MenuListener listener) {
  steps_.emplace_back("menu_listener");
  menu_listeners_.push_back(std::move(listener));
}

void Application::set_setup(SetupStep step) {
  steps_.emplace_back("setup");
  setup_ = std::move(step);
}

void Application::set_dispatcher(Dispatcher dispatcher) {
  steps_.emplace_back("dispatcher");
  dispatcher_ = std::move(dispatcher);
}

ShellStatus Application::run(const AppContext& context) { return core_->shell->run(*this, context); }

void Application::build_menu() {
  if (menu_builder_) menu_builder_(handle());
}

void Application::setup() {
  if (setup_) setup_(handle());
}

void Application::deliver_page_call(PageCall call) {
  const AppHandle app = handle();
  // The first plugin to return true has taken the call over, reply included, so registration order
  // decides between two that would accept it.
  for (auto& [name, plugin] : plugins_)
    if (plugin(call, app)) return;
  if (dispatcher_ && dispatcher_(call, app)) return;
  if (call.reply) call.reply(tl::unexpected(fmt::format("command {} not found", call.name)));
}

void Application::deliver_menu_event(std::string_view item_id) {
  const AppHandle app = handle();
  for (auto& listener : menu_listeners_) listener(app, item_id);
}

void Application::deliver_file_drop(const FileDrop& drop) {
  std::string_view event;
  switch (drop.kind) {
    case FileDropKind::Enter: event = kDragEnterEvent; break;
    case FileDropKind::Over: event = kDragOverEvent; break;
    case FileDropKind::Leave: event = kDragLeaveEvent; break;
    case FileDropKind::Drop: event = kDragDropEvent; break;
  }
  // All four kinds send this same shape, with whatever paths and position the drop carries.
  Json payload = {{"paths", drop.paths}, {"position", {{"x", drop.x}, {"y", drop.y}}}};
  (void)handle().emit(event, payload);
}

}  // namespace porvale::app

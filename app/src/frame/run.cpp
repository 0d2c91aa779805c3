#include "frame/run.hpp"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "frame/app_context.hpp"
#include "frame/dialog_service.hpp"
#include "frame/managed_state.hpp"
#include "frame/sweep.hpp"
#include "logging/log_paths.hpp"
#include "logging/log_targets.hpp"
#include "porvale/engine/task_pool.hpp"

#include "frame/menu.hpp"

namespace porvale::app::frame {

namespace {

// An EventEmitter that sends the sink's lines to the page. It holds the shell, not the
// application: the sink is one of the application's own values and runs on the writer
// thread, which must never be the one that drops the application's last reference
// (that would make the writer's guard join its own thread).
class AppEmitter final : public logging::EventEmitter {
 public:
  explicit AppEmitter(PageEmitter emitter) : emitter_(std::move(emitter)) {}
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    return emitter_
        .emit(event, shell::Json::parse(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))
        .has_value();
  }

 private:
  PageEmitter emitter_;
};

}  // namespace

void setup_app(const AppHandle& app, const std::vector<Subsystem>& parts) {
  auto sink = app.state<logging::LogSink>();
  // Lines logged before this step reach the ring only: let the writer hand over what is
  // queued before the sink starts sending events.
  if (auto guard = app.state<logging::LogWriterGuard>()) guard->flush();
  if (sink) sink->attach_app_handle(std::make_shared<AppEmitter>(app.page_emitter()));
  engine::log(app.env().log(), engine::Level::Info, logging::kAppTarget, "Porvale started");
  for (const auto& part : parts)
    for (const auto& watcher : part.watchers)
      if (!app.spawn_long_lived([app, watcher](std::stop_token stop) { watcher(app, stop); }))
        engine::log(app.env().log(), engine::Level::Error, logging::kAppTarget,
                    "the system refused a thread for watching devices, so phones plugged in or out are not seen "
                    "until Porvale is started again");
}

namespace {

StartFailure thread_refused(int code) { return StartFailure{thread_refused_text(code), 1}; }

// Each lane runs with the workers the system let it make; one without any could never
// answer its commands.
std::optional<StartFailure> check_lanes(const Services& services, engine::Logger& logger) {
  const std::pair<const char*, const engine::TaskPool*> lanes[] = {{"device", services.device_lane.get()},
                                                                   {"connect", services.connect_lane.get()},
                                                                   {"local", services.local_lane.get()}};
  for (const auto& [name, pool] : lanes) {
    if (!pool) continue;
    if (pool->size() == 0) return thread_refused(pool->start_error());
    if (pool->size() < pool->wanted())
      engine::log(logger, engine::Level::Warn, logging::kAppTarget,
                  fmt::format("the system let the {} lane start {} of its {} workers", name, pool->size(),
                              pool->wanted()));
  }
  return std::nullopt;
}

void end_after_loop(Application& app, const std::vector<Subsystem>& parts, const std::function<void()>& abandon) {
  const AppHandle h = app.handle();
  for (const auto& part : parts)
    for (const auto& step : part.before_work_ends) step(h);
  const bool ended = app.shut_down(std::chrono::steady_clock::now() + kExitWorkLimit);
  for (const auto& part : parts)
    for (const auto& step : part.after_work_ends) step(h);
  if (auto guard = h.state<logging::LogWriterGuard>()) guard->flush();
  if (!ended && abandon) abandon();
}

// What is still running holds the application's values; ending the process without
// running the destructors is the only way that does not wait for it.
void end_process_now() {
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

std::string thread_refused_text(int code) {
  return fmt::format(
      "Porvale could not start: the system refuses to start another thread ({}), so close some programs or raise "
      "the limit on processes, and start again",
      std::generic_category().message(code != 0 ? code : EAGAIN));
}

tl::expected<void, StartFailure> run(Platform platform) {
  // 1-2. The temporary folder, this process's session log, and the silent sweep.
  if (auto temp = platform.temp_dir()) sweep_temp_folder(*temp, logging::session_log_path(*temp));

  // 3-8. Sink, writer, filter behind its reload handle, line format, logger; then the
  // bridge for the libraries' own logging at the level the pipeline has now.
  if (!platform.log_options.paths)
    platform.log_options.paths = logging::LogPaths::session_in(platform.temp_dir, logging::persistent_log_path);
  logging::LogPipeline pipeline = logging::build_log_pipeline(std::move(platform.log_options));
  if (!pipeline.guard.running()) return tl::unexpected(thread_refused(pipeline.guard.start_error()));
  if (platform.connect_library_logs)
    platform.connect_library_logs(
        std::make_shared<logging::LibraryLogBridge>(pipeline.logger, pipeline.logger->filter()->max_level()));

  // 9. The application: the dialog service, then the managed values in order: the parts'
  // (the session's, then the transfers'), then the frame's own.
  Services services{std::make_shared<engine::TaskPool>(platform.workers),
                    engine::Env{platform.port, platform.clock, pipeline.logger},
                    std::make_shared<engine::TaskPool>(platform.local_workers)};
  if (auto refused = check_lanes(services, *pipeline.logger)) return tl::unexpected(std::move(*refused));
  Application app(platform.shell, std::move(services));
  app.register_plugin("dialog", dialog_service);
  for (const auto& part : platform.subsystems)
    if (part.manage) part.manage(app);
  app.manage(std::make_shared<SessionEpoch>());
  app.manage(std::make_shared<logging::LogSink>(pipeline.sink));
  app.manage(std::make_shared<logging::LogWriterGuard>(std::move(pipeline.guard)));
  app.manage(std::make_shared<logging::LogControl>(pipeline.control));

  // 10. Menu builder, menu-event listener, setup step, dispatcher.
  app.set_menu_builder([](const AppHandle& h) { build_and_set_menu(h); });
  app.add_menu_listener([](const AppHandle& h, std::string_view id) { handle_menu_event(h, id); });
  app.set_setup([parts = platform.subsystems](const AppHandle& h) { setup_app(h, parts); });
  register_commands(app, platform.subsystems);

  // 11. The application context, built on a thread with an 8 MiB stack.
  tl::expected<shell::AppContext, std::string> context = tl::unexpected(std::string("not built"));
  auto built = run_on_thread_with_stack(kContextThreadStack, [&] { context = build_app_context(std::move(platform.assets)); });
  if (!built) return tl::unexpected(thread_refused(built.error()));
  if (!context)
    return tl::unexpected(
        StartFailure{fmt::format("the generated application context failed while it was being created: {}", context.error())});

  // 12. The shell's loop.
  if (platform.before_run) platform.before_run(app);
  auto ran = app.run(*context);
  end_after_loop(app, platform.subsystems, platform.abandon);
  // Most often there is no display: the shell's words say what to do, and the status is
  // the plain failure of a program that could not do its work, not the one of a fault.
  if (!ran) return tl::unexpected(StartFailure{fmt::format("Porvale could not run its window: {}", ran.error()), 1});
  return {};
}

int app_main(Platform platform) {
#ifdef __GLIBC__
  // glibc raises its threshold for mapping a block to the largest block freed, and then
  // keeps up to twice that of freed memory resident in every thread's arena: the listing
  // of a big folder, freed after each transfer, stayed in each worker that had run one
  // (+9 MB over nine 20,000-file downloads). Its default, fixed, gives such blocks back.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  if (!platform.abandon) platform.abandon = end_process_now;
  auto ran = run(std::move(platform));
  if (ran) return 0;
  std::fprintf(stderr, "%s\n", ran.error().message.c_str());
  return ran.error().exit_status;
}

}  // namespace porvale::app::frame

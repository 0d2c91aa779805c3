/*
 * Fills in the fixed window, identifier and policy settings around an asset table, and runs a job
 * on a thread whose stack size the caller picks. The two functions do not call each other; a
 * caller can pass the first as the second's job.
 */
#include "frame/app_context.hpp"

#include <pthread.h>

#include "frame/about.hpp"


namespace porvale::app::frame {

tl::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets) {
  // A table with no files at all is accepted; only one that has files but lacks the start page is
  // refused.
  if (!assets.assets.empty() && !assets.find("/index.html"))
    return tl::unexpected(std::string("the embedded front end has no /index.html"));
  shell::AppContext context;
  context.package = program_package();
  context.config.identifier = std::string(kAppIdentifier);
  context.config.window.label = "main";
  context.config.window.page = "index.html";
  context.config.window.title = context.package.name;
  context.config.window.width = 1000;
  context.config.window.height = 700;
  context.config.window.page_min_width = 640;
  context.config.window.page_min_height = 560;
  context.config.window.resizable = true;
  context.config.window.file_drops = true;
  context.config.content_security_policy = std::string(kContentSecurityPolicy);
  context.assets = std::move(assets);
  return context;
}

namespace {
void* run_job(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

tl::expected<void, int> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attr;
  if (const int err = pthread_attr_init(&attr); err != 0) return tl::unexpected(err);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // The thread gets a pointer to the caller's job, not a copy; the join below keeps that reference
  // valid until the job has returned.
  if (err == 0) err = pthread_create(&thread, &attr, run_job, const_cast<void*>(static_cast<const void*>(&job)));
  pthread_attr_destroy(&attr);
  if (err != 0) return tl::unexpected(err);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace porvale::app::frame

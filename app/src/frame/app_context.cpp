#include "frame/app_context.hpp"

#include <pthread.h>

#include "frame/about.hpp"


namespace porvale::app::frame {

tl::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets) {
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

tl::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
  const tl::unexpected<std::string> failed(std::string("unable to create thread with 8MiB stack"));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return failed;
  const bool sized = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  pthread_t thread{};
  const bool started =
      sized && pthread_create(&thread, &attr, run_job, const_cast<void*>(static_cast<const void*>(&job))) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return failed;
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace porvale::app::frame

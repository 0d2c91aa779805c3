// GLib's own messages (GTK's, WebKit's) reach the program's log ring at their mapped level,
// and a thread the system refuses GLib ends the process with the program's own sentence.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <glib.h>

#include "frame/run.hpp"
#include "logging/pipeline.hpp"
#include "window/glib_logs.hpp"

namespace {

// A process or thread limit, once set: every new thread is refused.
std::atomic<bool> refuse_threads{false};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (refuse_threads) return EAGAIN;
  return real(thread, attr, start, arg);
}

namespace porvale::app::shell::gtk {
namespace {

TEST(GlibLogs, AWarningReachesTheLogRingAtItsMappedLevel) {
  logging::LogPipelineOptions options;
  options.porvale_log = "info";
  auto pipeline = logging::build_log_pipeline(std::move(options));
  install_glib_log_writer(std::make_shared<logging::LibraryLogBridge>(pipeline.logger, logging::LevelFilter::Info));
  g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "a widget warned");
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "%s", "a widget said something");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "%s", "a widget mumbled");
  pipeline.guard.flush();
  const auto ring = pipeline.sink.backlog();
  const auto find = [&](std::string_view text) -> std::string {
    for (const auto& line : ring)
      if (line.find(text) != std::string::npos) return line;
    return {};
  };
  EXPECT_NE(find("a widget warned").find(" WARN a widget warned"), std::string::npos) << find("a widget warned");
  EXPECT_NE(find("a widget said something").find(" INFO a widget said"), std::string::npos);
  EXPECT_EQ(find("a widget mumbled"), "") << "below the filter";
}

// GLib aborts when it cannot make a thread it was asked for; with the program's writer the
// process ends with the sentence of every refused thread and status 1 instead.
TEST(GlibLogs, AThreadRefusedToGLibEndsTheProcessWithOneSentence) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    logging::LogPipelineOptions options;
    auto pipeline = logging::build_log_pipeline(std::move(options));
    install_glib_log_writer(std::make_shared<logging::LibraryLogBridge>(pipeline.logger, logging::LevelFilter::Info));
    refuse_threads = true;
    g_thread_unref(g_thread_new("gmain", [](gpointer) -> gpointer { return nullptr; }, nullptr));
    ::_exit(0);  // GLib made the thread after all
  }
  ::close(err[1]);
  std::string said;
  char chunk[512];
  for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << said;
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_EQ(said, frame::thread_refused_text(EAGAIN) + "\n");
}

}  // namespace
}  // namespace porvale::app::shell::gtk

// Start-up under a process or thread limit: the harness (the whole native side) runs with a
// budget of threads (a preloaded pthread_create that refuses every thread past it), for
// every budget from none up to more than start-up needs. Whatever thread is refused, the
// process never aborts: it either ends with one sentence on standard error and status 1,
// or starts with the workers it could make and answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "file_helpers.hpp"

namespace porvale::app::harness {
namespace {

using namespace std::chrono_literals;

struct Ended {
  bool exited = false;
  int status = -1;  // the exit status, or the signal that ended it
  std::string out;
  std::string err;
};

// Runs the harness on the sample phone with `budget` threads (none: no budget), asks for
// the device list and closes its input, which ends it; a harness still running after 60 s
// is killed (and counts as hung).
Ended run_with_budget(long budget, const std::filesystem::path& tmp) {
  const std::filesystem::path out_path = tmp / fmt::format("out-{}", budget);
  const std::filesystem::path err_path = tmp / fmt::format("err-{}", budget);
  int in[2];
  if (::pipe(in) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[1]);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::unsetenv("PORVALE_LOG");
    if (budget >= 0) {
      ::setenv("LD_PRELOAD", PORVALE_THREAD_BUDGET_PATH, 1);
      ::setenv("PORVALE_TEST_THREAD_BUDGET", std::to_string(budget).c_str(), 1);
    }
    std::string path = PORVALE_HARNESS_PATH;
    std::string sim = "--sim";
    std::string fixture = PORVALE_SAMPLE_FIXTURE;
    char* argv[] = {path.data(), sim.data(), fixture.data(), nullptr};
    ::execv(path.c_str(), argv);
    ::_exit(127);
  }
  ::close(in[0]);
  const std::string line = R"({"id":1,"cmd":"list_devices","args":{}})" "\n";
  (void)!::write(in[1], line.data(), line.size());
  ::close(in[1]);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  Ended ended;
  ended.exited = WIFEXITED(status);
  ended.status = ended.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  ended.out = testing::read_file(out_path);
  ended.err = testing::read_file(err_path);
  return ended;
}

TEST(ThreadLimit, StartUpEndsInOneSentenceOrRunsWithWhatItGot) {
  testing::TempFolder tmp;
  // No budget at all: the run answers (so every budget below is measured against a harness
  // that works).
  const Ended free = run_with_budget(-1, tmp.path());
  ASSERT_TRUE(free.exited && free.status == 0) << free.err;
  ASSERT_NE(free.out.find(R"("id":1,"ok")"), std::string::npos) << free.out;

  int refused = 0;
  int started = 0;
  for (long budget = 0; budget <= 40; ++budget) {
    SCOPED_TRACE(fmt::format("a budget of {} threads", budget));
    const Ended e = run_with_budget(budget, tmp.path());
    ASSERT_TRUE(e.exited) << "ended by signal " << e.status << "; standard error: " << e.err;
    EXPECT_EQ(e.err.find("terminate called"), std::string::npos) << e.err;
    if (e.status == 0) {
      ++started;
      EXPECT_NE(e.out.find(R"("id":1,)"), std::string::npos) << "started without answering: " << e.out;
    } else {
      ++refused;
      EXPECT_EQ(e.status, 1) << "standard error: " << e.err;
      ASSERT_FALSE(e.err.empty());
      EXPECT_EQ(e.err.rfind("Porvale could not ", 0), 0u) << e.err;
      EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << "more than one line: " << e.err;
      EXPECT_EQ(e.out.find(R"("ready")"), std::string::npos) << "reported ready, then stopped: " << e.out;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(started, 0);
}

}  // namespace
}  // namespace porvale::app::harness

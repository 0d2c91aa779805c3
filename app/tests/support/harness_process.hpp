// Runs the built porvale-harness as a child process and talks to it in JSON lines: a
// reader thread collects every output line; tests send lines and wait for the ones they
// expect. The harness is looked for beside the test executable, or at PORVALE_HARNESS.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace porvale::app::testing {

inline std::filesystem::path harness_path() {
  if (const char* given = std::getenv("PORVALE_HARNESS"); given && *given) return given;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "porvale-harness";
}

class HarnessProcess {
 public:
  using Json = nlohmann::ordered_json;
  using Clock = std::chrono::steady_clock;

  // Starts `harness --sim fixture [flags...]` with TMPDIR set to `temp`; started() tells
  // whether it ran.
  HarnessProcess(const std::filesystem::path& fixture, const std::filesystem::path& temp,
                 std::vector<std::string> flags = {}) {
    // A harness that dies must fail the test, not end it through a broken pipe.
    signal(SIGPIPE, SIG_IGN);
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("TMPDIR=") && !entry.starts_with("PORVALE_LOG=")) env_text.emplace_back(entry);
    }
    env_text.push_back("TMPDIR=" + temp.string());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string program = harness_path().string();
    std::string sim_flag = "--sim";
    std::string fixture_text = fixture.string();
    std::vector<char*> argv{program.data(), sim_flag.data(), fixture_text.data()};
    for (auto& f : flags) argv.push_back(f.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    if (spawned != 0) {
      close(to_child[1]);
      close(from_child[0]);
      pid_ = -1;
      return;
    }
    in_ = to_child[1];
    reader_ = std::thread([this, out = from_child[0]] { read_lines(out); });
  }

  ~HarnessProcess() { (void)quit(); }

  // Sends "quit" and waits for the harness to end: its exit status, or -1 when it did not
  // end by itself within 20 s (it is then killed) or was not running.
  int quit() {
    if (pid_ <= 0) return -1;
    send({{"quit", true}});
    close(std::exchange(in_, -1));
    // The harness ends on "quit"; a hung one is stopped after a while.
    const auto until = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool killed = false;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }

  void send(const Json& line) {
    const std::string text = line.dump() + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = write(in_, text.data() + written, text.size() - written);
      if (n <= 0) return;
      written += static_cast<std::size_t>(n);
    }
  }

  // The first line from index `from` on that satisfies `pred`, waiting up to `timeout`;
  // its index is stored in `index` when given.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& pred, std::size_t from = 0,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20),
                               std::size_t* index = nullptr) {
    std::unique_lock lk(mu_);
    std::size_t i = from;
    const bool found = cv_.wait_for(lk, timeout, [&] {
      for (; i < lines_.size(); ++i)
        if (pred(lines_[i])) return true;
      return ended_;
    });
    if (!found || i >= lines_.size()) return std::nullopt;
    if (index) *index = i;
    return lines_[i];
  }

  // Sends a command and waits for its answer line ({"id":..,"ok"|"err":..}).
  std::optional<Json> call(const std::string& cmd, Json args = Json::object()) {
    const int id = ++next_id_;
    send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return wait_for([id](const Json& l) { return l.contains("id") && l["id"] == id; });
  }

  [[nodiscard]] std::size_t line_count() const {
    std::lock_guard lk(mu_);
    return lines_.size();
  }
  [[nodiscard]] std::vector<Json> lines() const {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  void read_lines(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = buffer.find('\n')) != std::string::npos) {
        std::string text = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        Json line = Json::parse(text, nullptr, false);
        std::lock_guard lk(mu_);
        lines_.push_back(line.is_discarded() ? Json{{"unparsed", text}} : std::move(line));
        cv_.notify_all();
      }
    }
    close(fd);
    std::lock_guard lk(mu_);
    ended_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int next_id_ = 0;
  std::thread reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Json> lines_;
  bool ended_ = false;
};

}  // namespace porvale::app::testing

// Test support for the harness's tests: the built porvale-harness as a child process
// with pipes on its standard input and output, driven over its JSON-line protocol.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.hpp"

#ifndef PORVALE_HARNESS_PATH
#define PORVALE_HARNESS_PATH ""
#endif

namespace porvale::app::harness {

// The harness as a child process with pipes on its standard input and output.
class Harness {
 public:
  explicit Harness(const std::vector<std::string>& args, const std::filesystem::path& tmp) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::unsetenv("PORVALE_LOG");
      std::vector<char*> argv;
      std::string path = PORVALE_HARNESS_PATH;
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Harness() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  // The next output line, or nullopt after `ms` without one.
  std::optional<shell::Json> next(int ms = 10000) {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return shell::Json::parse(line);
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The next line that has `key` (other lines, such as events, are skipped).
  std::optional<shell::Json> next_with(const std::string& key, const shell::Json& value = nullptr) {
    while (auto line = next()) {
      if (line->contains(key) && (value.is_null() || line->at(key) == value)) return line;
    }
    return std::nullopt;
  }
  int wait_exit() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

// The lines the harness writes until `done` says enough, or nothing came for a while.
inline std::vector<shell::Json> read_until(Harness& h, const std::function<bool(const std::vector<shell::Json>&)>& done) {
  std::vector<shell::Json> lines;
  while (!done(lines)) {
    auto line = h.next();
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace porvale::app::harness

/*
 * Runs the harness as a child and turns its output pipe into a stream of parsed JSON lines. `next`
 * is the one place that reads: it splits the buffer at newlines and records events, and `call`
 * loops on it until the answer with its own id arrives. Events are therefore gathered only while
 * some caller is reading.
 */
#include "harness_client.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace usbvm {

Harness::Harness(const char* path) {
  int in[2], out[2];
  // On failure the members keep -1: the destructor then does nothing, and `next` waits out its
  // timeout, since poll ignores a negative descriptor.
  if (pipe(in) != 0 || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(path, path, static_cast<char*>(nullptr));
    // Reached only if execl fails. `_exit` avoids flushing stdio buffers copied from the parent.
    _exit(127);
  }
  close(in[0]);
  // The parent must drop its copy of the write end, or `read` would never report the end of output
  // after the child exits.
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

Harness::~Harness() {
  if (pid_ > 0) {
    send(Json{{"quit", true}});
    close(to_);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100'000);
    // Zero means the child is still running. If the loop already reaped it, this call returns -1
    // and no signal is sent.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

void Harness::send(const Json& line) {
  const std::string text = line.dump() + "\n";
  if (write(to_, text.data(), text.size()) < 0) return;
}

std::optional<Harness::Json> Harness::next(int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      // Parsing without exceptions: a line that isn't JSON is skipped.
      Json j = Json::parse(line, nullptr, false);
      if (j.is_discarded()) continue;
      if (j.contains("event")) events_.push_back(j);
      return j;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{from_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time decides
    // whether to stop.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t got = read(from_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

Harness::Json Harness::call(const std::string& cmd, Json args, int timeout_ms,
                            const std::function<void(const Json&)>& on_line) {
  const int id = ++id_;
  send(Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
  // The timeout restarts with each line received, so a long transfer that keeps reporting progress
  // can outlast `timeout_ms`. A late answer to an earlier command has another id and goes to
  // `on_line`.
  while (auto line = next(timeout_ms)) {
    if (line->contains("id") && (*line)["id"] == id) return *line;
    if (on_line) on_line(*line);
  }
  return Json{{"err", "no answer from the harness"}};
}

bool Harness::saw_event(const std::string& name) const {
  for (const auto& e : events_) {
    if (e["event"] == name) return true;
  }
  return false;
}

}  // namespace usbvm

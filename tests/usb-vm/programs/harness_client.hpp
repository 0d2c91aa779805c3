// porvale-harness run as a child process with its JSON lines on pipes, for the guest's
// programs: commands sent and their answers awaited, events kept.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace usbvm {

class Harness {
 public:
  using Json = nlohmann::json;

  explicit Harness(const char* path);
  // Asks the harness to quit and waits 5 s for it, then kills it.
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  void send(const Json& line);
  // The next line within `timeout_ms`; nullopt at a timeout or the end.
  std::optional<Json> next(int timeout_ms);
  // Sends a command and waits for its answer; `on_line` sees every other line meanwhile.
  Json call(const std::string& cmd, Json args, int timeout_ms = 120'000,
            const std::function<void(const Json&)>& on_line = {});
  [[nodiscard]] bool saw_event(const std::string& name) const;

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1, id_ = 0;
  std::string buffer_;
  std::vector<Json> events_;
};

}  // namespace usbvm

// The log sink: receives every formatted line on the writer thread, keeps the last
// 2,000 (UTF-8 repaired) for the page's backlog, sends each as the event "log:line"
// once an application handle is attached (after releasing its lock), and appends the
// raw bytes to the selected log file: none (Off), this run's session log (Session), or
// the persistent log, rotated to porvale.log.1 at 5 MiB (Persistent).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/event_emitter.hpp"
#include "logging/log_file.hpp"
#include "logging/log_paths.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::app::logging {

inline constexpr std::size_t kRingCapacity = 2'000;
// A persistent file is rotated once it holds more than this many bytes (5 MiB - 1).
inline constexpr std::uint64_t kRotateAbove = 5'242'879;
inline constexpr std::string_view kLogLineEvent = "log:line";

enum class LogDestination : unsigned char { Off = 0, Session = 1, Persistent = 2 };

// "Off", "Session", "Persistent".
std::string_view fmt_log_destination(LogDestination destination);

// A shared handle: copies refer to the same sink.
class LogSink {
 public:
  explicit LogSink(LogPaths paths, LogFileOpener opener = open_log_file);

  // Takes one whole formatted line: ring and event once, then the bytes to the file,
  // repeating the write until the file has taken all of them. The error of a failed
  // file write ends the line (it is already in the ring and was emitted).
  engine::Status write(std::string_view line) const;

  // Stores the handle for "log:line" events; an earlier one is released.
  void attach_app_handle(std::shared_ptr<EventEmitter> emitter) const;

  // A copy of the ring, oldest first; each line ends with its line feed.
  [[nodiscard]] std::vector<std::string> backlog() const;

  [[nodiscard]] LogDestination destination() const;
  [[nodiscard]] std::optional<std::filesystem::path> log_path() const;
  [[nodiscard]] bool file_open() const;
  // Bytes in the current file: its size when opened plus every byte written since.
  [[nodiscard]] std::uint64_t written() const;

  struct State;

 private:
  friend tl::expected<void, LogFileError> set_log_destination(const LogSink& sink, LogDestination destination);
  std::shared_ptr<State> state_;
};

// Closes the current file, stores the destination, then opens its file (the persistent
// one rotated first when over the limit). After a failure no file is open until the
// next switch; a failure names the file when one was chosen.
[[nodiscard]] tl::expected<void, LogFileError> set_log_destination(const LogSink& sink, LogDestination destination);

}  // namespace porvale::app::logging

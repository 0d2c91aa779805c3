// The structured logging interface every part of the program logs through: events
// with a level, a target, an optional message and typed key=value fields. The app owns
// the real logger (filter, writer thread, sink); the engine only sees this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace porvale::engine {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A value written as its display text: no quotes, no escapes (error texts, paths).
struct Display { std::string text; };

using FieldValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Display>;

struct LogField {
  std::string name;
  FieldValue value;
};

struct LogEvent {
  Level level = Level::Info;
  std::string target;
  std::optional<std::string> message;
  std::vector<LogField> fields;
};

class Logger {
 public:
  virtual ~Logger() = default;
  // Whether an event of this level and target would pass the filter (skip building it otherwise).
  [[nodiscard]] virtual bool enabled(Level level, std::string_view target) const = 0;
  // Hands one event on; never blocks the caller.
  virtual void log(LogEvent event) = 0;
};

// A logger that drops everything: the default where no logger is given.
class NullLogger final : public Logger {
 public:
  [[nodiscard]] bool enabled(Level, std::string_view) const override { return false; }
  void log(LogEvent) override {}
};
Logger& null_logger();

// Convenience: log(logger, Level::Info, "target", "message", {{"file", std::string("a")}}).
inline void log(Logger& logger, Level level, std::string_view target, std::string message,
                std::vector<LogField> fields = {}) {
  if (!logger.enabled(level, target)) return;
  logger.log(LogEvent{level, std::string(target), std::move(message), std::move(fields)});
}

// Log targets of the engine.
inline constexpr std::string_view kDeviceTarget = "transfer_engine::device";
inline constexpr std::string_view kTransferTarget = "transfer_engine::transfer";

}  // namespace porvale::engine

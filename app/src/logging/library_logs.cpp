/*
 * Translates GLib and libusb records into the program's own levels and passes them to its logger.
 * Both record methods map the level first, drop a record whose level has no match, and meet in
 * forward, which applies the bridge's fixed limit and then asks the logger. libusb_log_route goes
 * the other way, turning that limit into a libusb level and pairing it with a handler that keeps
 * the bridge alive.
 */
#include "logging/library_logs.hpp"

#include "logging/log_targets.hpp"

namespace porvale::app::logging {

std::optional<engine::Level> glib_level(unsigned glib_flags) {
  // The flags are a bit mask that can carry other bits too, so the tests mask it, from the most
  // severe level down: critical with GLib's fatal flag, 8 | 2 = 10, still gives Error, and 16 |
  // 128 gives Warn.
  if (glib_flags & (kGlibLevelError | kGlibLevelCritical)) return engine::Level::Error;
  if (glib_flags & kGlibLevelWarning) return engine::Level::Warn;
  if (glib_flags & (kGlibLevelMessage | kGlibLevelInfo)) return engine::Level::Info;
  if (glib_flags & kGlibLevelDebug) return engine::Level::Debug;
  return std::nullopt;
}

std::optional<engine::Level> libusb_level(int level) {
  switch (level) {
    case kLibusbLevelError: return engine::Level::Error;
    case kLibusbLevelWarning: return engine::Level::Warn;
    case kLibusbLevelInfo: return engine::Level::Info;
    case kLibusbLevelDebug: return engine::Level::Debug;
    default: return std::nullopt;
  }
}

int libusb_level_for(LevelFilter max_level) {
  switch (max_level) {
    case LevelFilter::Off: return kLibusbLevelNone;
    case LevelFilter::Error: return kLibusbLevelError;
    case LevelFilter::Warn: return kLibusbLevelWarning;
    case LevelFilter::Info: return kLibusbLevelInfo;
    case LevelFilter::Debug:
    case LevelFilter::Trace: return kLibusbLevelDebug;
  }
  return kLibusbLevelNone;
}

LibraryLogBridge::LibraryLogBridge(std::shared_ptr<engine::Logger> logger, LevelFilter max_level)
    : logger_(std::move(logger)), max_level_(max_level) {}

void LibraryLogBridge::glib_record(unsigned glib_flags, std::string_view domain, std::string_view message) const {
  if (auto level = glib_level(glib_flags)) forward(*level, domain.empty() ? kGlibTarget : domain, message);
}

void LibraryLogBridge::libusb_record(int level, std::string_view message) const {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  if (auto mapped = libusb_level(level)) forward(*mapped, kLibusbTarget, message);
}

void LibraryLogBridge::forward(engine::Level level, std::string_view target, std::string_view message) const {
  if (static_cast<int>(level) > static_cast<int>(max_level_)) return;
  if (!logger_ || !logger_->enabled(level, target)) return;
  logger_->log(engine::LogEvent{level, std::string(target), std::string(message),
                                {engine::LogField{"log.target", std::string(target)}}});
}

LibusbLogRoute libusb_log_route(std::shared_ptr<LibraryLogBridge> bridge) {
  // Read before the return statement, whose first initializer moves bridge away and leaves it
  // null.
  const int level = libusb_level_for(bridge->max_level());
  return {[bridge = std::move(bridge)](int l, std::string_view message) { bridge->libusb_record(l, message); }, level};
}

}  // namespace porvale::app::logging

// Records of libraries that log through their own interfaces (GLib for GTK and WebKit,
// libusb), fed into the program's logger. The hooks that register these with GLib
// (g_log_set_writer_func / g_log_set_default_handler) and libusb (libusb_set_log_cb)
// live with the code that links those libraries and call the functions below.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "logging/filter.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::logging {

// GLib's level bits (GLogLevelFlags; stable ABI values).
inline constexpr unsigned kGlibLevelError = 1u << 2;
inline constexpr unsigned kGlibLevelCritical = 1u << 3;
inline constexpr unsigned kGlibLevelWarning = 1u << 4;
inline constexpr unsigned kGlibLevelMessage = 1u << 5;
inline constexpr unsigned kGlibLevelInfo = 1u << 6;
inline constexpr unsigned kGlibLevelDebug = 1u << 7;

// libusb's log levels (enum libusb_log_level).
inline constexpr int kLibusbLevelNone = 0;
inline constexpr int kLibusbLevelError = 1;
inline constexpr int kLibusbLevelWarning = 2;
inline constexpr int kLibusbLevelInfo = 3;
inline constexpr int kLibusbLevelDebug = 4;

// ERROR/CRITICAL -> Error, WARNING -> Warn, MESSAGE/INFO -> Info, DEBUG -> Debug.
std::optional<engine::Level> glib_level(unsigned glib_flags);
std::optional<engine::Level> libusb_level(int libusb_level);
// The most verbose libusb level that `max_level` lets through (0: none).
int libusb_level_for(LevelFilter max_level);

// Forwards library records into a logger, up to the most verbose level the pipeline
// allowed when the bridge was connected (later, more verbose filters do not widen it).
class LibraryLogBridge {
 public:
  LibraryLogBridge(std::shared_ptr<engine::Logger> logger, LevelFilter max_level);

  // Target: the log domain ("glib" when empty); the domain also rides along as the
  // unwritten field "log.target".
  void glib_record(unsigned glib_flags, std::string_view domain, std::string_view message) const;
  // Target "libusb"; the trailing line feed libusb puts on its messages is dropped.
  void libusb_record(int level, std::string_view message) const;
  [[nodiscard]] LevelFilter max_level() const { return max_level_; }

 private:
  void forward(engine::Level level, std::string_view target, std::string_view message) const;
  std::shared_ptr<engine::Logger> logger_;
  LevelFilter max_level_;
};

// What libusb's log callback is handed: the bridge's libusb records, up to the most
// verbose libusb level the bridge lets through (0: none).
struct LibusbLogRoute {
  std::function<void(int level, std::string_view message)> handler;
  int max_level = kLibusbLevelNone;
};
[[nodiscard]] LibusbLogRoute libusb_log_route(std::shared_ptr<LibraryLogBridge> bridge);

}  // namespace porvale::app::logging

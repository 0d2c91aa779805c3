// What the three log commands of the page do, once the dispatcher has read their
// arguments: the backlog of the sink, a line of the page's own, and the export of the
// page's log text (optionally redacted) to a file the user chose.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/log_sink.hpp"
#include "logging/log_targets.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::logging {

// A page line longer than this is cut: each line is kept in the ring and sent back to
// the page, so one huge message must not cost megabytes for the rest of the run.
inline constexpr std::size_t kMaxFrontendTextBytes = 16 * 1024;

// "log_backlog": the ring's lines, oldest first.
std::vector<std::string> log_backlog(const LogSink& sink);

// "error" -> Error, "warn" -> Warn, "debug" -> Debug, anything else -> Info.
engine::Level frontend_level(std::string_view level);
// The message escaped as a quoted value's characters are (no quotes around), then for each
// field a space and name="value" (quoted and escaped like a native value; a key's
// characters outside [A-Za-z0-9._] become "_"), the pairs sorted by the bytes of "key=value"
// as sent. One call is one line, whatever its texts hold. Past kMaxFrontendTextBytes cut
// short and ended with "… (<whole length> bytes)".
std::string frontend_text(std::string_view message, const nlohmann::json& fields);
// "log_from_frontend": logs the text at the mapped level under the target "ui".
void log_from_frontend(engine::Logger& logger, std::string_view level, std::string_view message,
                       const nlohmann::json& fields);

// One line of the page's own, as "log_from_frontend" carries it.
struct FrontendLine {
  std::string level;
  std::string message;
  nlohmann::json fields;  // an object of texts
};
// The most lines one "log_from_frontend" call carries: the page sends the lines that waited
// since its last message (a file's two lines before its command), never a log's worth.
inline constexpr std::size_t kMaxFrontendLinesPerCall = 64;

// "export_log": checks the path, then writes `contents` (or its redacted lines joined
// with "\n", no line feed added) under a hidden sibling that is renamed over the path once
// complete, so an existing file is replaced whole or not at all. A new file gets mode
// 0666 less the umask, a replaced one keeps its mode; anything at the path but a regular
// file is refused. Errors: the path check's error, or Other("Could not write <path>:
// <reason>"). Blocking: run it off the dispatching thread.
engine::Status export_log(std::string_view path, std::string_view contents, bool redact);

}  // namespace porvale::app::logging

#include "window/glib_logs.hpp"

#include <glib.h>

#include "frame/run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace porvale::app::shell::gtk {
namespace {

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const auto* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

// GLib's end of the process when the system refuses it a thread (g_thread_new's error).
bool is_thread_refusal(GLogLevelFlags level, std::string_view domain, std::string_view message) {
  return (level & G_LOG_LEVEL_ERROR) != 0 && domain == "GLib" && message.starts_with("creating thread '");
}

GLogWriterOutput write_record(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  const auto& bridge = *static_cast<std::shared_ptr<logging::LibraryLogBridge>*>(data);
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = field_text(fields[i]);
    else if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = field_text(fields[i]);
  }
  if (is_thread_refusal(level, domain, message)) {
    // GLib would abort: the user gets the sentence of every other thread start-up is refused.
    std::fprintf(stderr, "%s\n", frame::thread_refused_text(EAGAIN).c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  bridge->glib_record(static_cast<unsigned>(level), domain, message);
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

void install_glib_log_writer(std::shared_ptr<logging::LibraryLogBridge> bridge) {
  // GLib takes one writer per process, and calls it from any thread until the end.
  static bool installed = false;
  if (installed || !bridge) return;
  installed = true;
  g_log_set_writer_func(write_record, new std::shared_ptr<logging::LibraryLogBridge>(std::move(bridge)), nullptr);
}

}  // namespace porvale::app::shell::gtk

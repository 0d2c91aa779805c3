// A job for the window's main loop, handed to GLib as an idle or timeout source's data:
// the source owns it until it has run once.
#pragma once

#include <functional>

#include <glib.h>

namespace porvale::app::shell::gtk {

struct MainJob {
  std::function<void()> job;
};

inline gboolean run_main_job(gpointer data) {
  auto* job = static_cast<MainJob*>(data);
  if (job->job) job->job();
  return G_SOURCE_REMOVE;
}

inline void free_main_job(gpointer data) { delete static_cast<MainJob*>(data); }

}  // namespace porvale::app::shell::gtk

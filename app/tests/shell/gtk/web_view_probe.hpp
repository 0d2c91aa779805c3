// What the window's tests read off the shell's web view from outside: a script's result
// and a picture of the page. The shell itself has no such calls; the tests reach the view
// through the accessor the shell has for its own helpers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace porvale::app::testing {

using ScriptResult = tl::expected<std::string, std::string>;

// Runs `script` in the page shown in `view` and hands over its result as JSON text (null
// for undefined), or the error.
inline void evaluate(WebKitWebView* view, const std::string& script, std::function<void(ScriptResult)> done) {
  if (view == nullptr) return done(tl::unexpected(std::string("the window is gone")));
  using Done = std::function<void(ScriptResult)>;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string why = error != nullptr ? error->message : "the script failed";
          if (error != nullptr) g_error_free(error);
          return (*done)(tl::unexpected(why));
        }
        std::string text = "null";
        if (!jsc_value_is_undefined(value)) {
          gchar* json = jsc_value_to_json(value, 0);
          if (json != nullptr) text = json;
          g_free(json);
        }
        g_object_unref(value);
        (*done)(text);
      },
      new Done(std::move(done)));
}

// Writes a PNG of the page as `view` shows it, then calls `done` with the outcome.
inline void snapshot_png(WebKitWebView* view, const std::string& path, std::function<void(shell::ShellStatus)> done) {
  if (view == nullptr) return done(tl::unexpected(std::string("the window is gone")));
  struct Request {
    std::string path;
    std::function<void(shell::ShellStatus)> done;
  };
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
          std::string why = error != nullptr ? error->message : "no snapshot";
          if (error != nullptr) g_error_free(error);
          return request->done(tl::unexpected(why));
        }
        const cairo_status_t status = cairo_surface_write_to_png(surface, request->path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
          return request->done(tl::unexpected(std::string(cairo_status_to_string(status))));
        request->done({});
      },
      new Request{path, std::move(done)});
}

// Loads `uri` in `view`; the shell's navigation rule decides as for any other load.
inline void load_uri(WebKitWebView* view, const std::string& uri) {
  if (view != nullptr) webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace porvale::app::testing

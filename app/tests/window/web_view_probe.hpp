// What the window's tests read off the shell's web view from outside: a script's result,
// the content policy the page is under, a picture of the page, and a record of the
// navigations the view was asked about. The shell itself has no such calls; the tests reach the view
// through the accessor the shell has for its own helpers.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace porvale::app::testing {

using ScriptResult = tl::expected<std::string, std::string>;

// Hands over a script's value as JSON text (null for undefined), or the error; takes both.
inline ScriptResult script_result(JSCValue* value, GError* error) {
  if (value == nullptr) {
    std::string why = error != nullptr ? error->message : "the script failed";
    if (error != nullptr) g_error_free(error);
    return tl::unexpected(why);
  }
  std::string text = "null";
  if (!jsc_value_is_undefined(value)) {
    gchar* json = jsc_value_to_json(value, 0);
    if (json != nullptr) text = json;
    g_free(json);
  }
  g_object_unref(value);
  return text;
}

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
        (*done)(script_result(value, error));
      },
      new Done(std::move(done)));
}

// Hands over the content policy the page in `view` is under, as the page received it, or
// null when it is under none. WebKit keeps no headers of a custom scheme's responses, so
// the page is made to break the policy (an inline script) and the violation report, which
// carries the whole policy, is read; the wait only runs out when no policy refuses it.
inline void page_policy(WebKitWebView* view, std::function<void(ScriptResult)> done) {
  if (view == nullptr) return done(tl::unexpected(std::string("the window is gone")));
  using Done = std::function<void(ScriptResult)>;
  static const char* const kReadPolicy = R"(
    return await new Promise((resolve) => {
      const probe = document.createElement('script');
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.originalPolicy));
      setTimeout(() => resolve(null), 5000);
      probe.textContent = 'window.policyProbeRan = true;';
      document.head.appendChild(probe);
      if (window.policyProbeRan) resolve(null);
    });)";
  webkit_web_view_call_async_javascript_function(
      view, kReadPolicy, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        (*done)(script_result(value, error));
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

// Records, from outside the shell, the navigations a web view was asked to decide and the
// loads it started, each in order. Emission hooks on the view's class see every emission
// before any handler runs, so also the decisions the shell's own handler stops; they are
// installed before the view exists (make the recorder before the shell runs) and keep only
// what `view()` names at the time.
class NavigationRecorder {
 public:
  explicit NavigationRecorder(std::function<WebKitWebView*()> view) : view_(std::move(view)) {
    g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));  // creates the signals
    hook(decide_hook_, "decide-policy", &NavigationRecorder::on_decide);
    hook(load_hook_, "load-changed", &NavigationRecorder::on_load);
  }
  ~NavigationRecorder() {
    g_signal_remove_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), decide_hook_);
    g_signal_remove_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), load_hook_);
  }
  NavigationRecorder(const NavigationRecorder&) = delete;
  NavigationRecorder& operator=(const NavigationRecorder&) = delete;

  [[nodiscard]] const std::vector<std::string>& asked_navigations() const { return asked_; }
  [[nodiscard]] const std::vector<std::string>& started_loads() const { return started_; }

  [[nodiscard]] static bool holds(const std::vector<std::string>& list, const std::string& uri) {
    return std::find(list.begin(), list.end(), uri) != list.end();
  }

 private:
  using Hook = void (NavigationRecorder::*)(WebKitWebView*, const GValue*);

  void hook(gulong& id, const char* signal, Hook handler) {
    struct Bound {
      NavigationRecorder* self;
      Hook handler;
    };
    id = g_signal_add_emission_hook(
        g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
          auto* bound = static_cast<Bound*>(data);
          auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
          if (view != nullptr && view == bound->self->view_()) (bound->self->*bound->handler)(view, values + 1);
          return TRUE;
        },
        new Bound{this, handler}, +[](gpointer data) { delete static_cast<Bound*>(data); });
  }

  void on_decide(WebKitWebView*, const GValue* args) {
    auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&args[0]));
    if (!WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) return;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    asked_.emplace_back(uri != nullptr ? uri : "");
  }

  void on_load(WebKitWebView* view, const GValue* args) {
    if (static_cast<WebKitLoadEvent>(g_value_get_enum(&args[0])) != WEBKIT_LOAD_STARTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    started_.emplace_back(uri != nullptr ? uri : "");
  }

  std::function<WebKitWebView*()> view_;
  gulong decide_hook_ = 0;
  gulong load_hook_ = 0;
  std::vector<std::string> asked_;
  std::vector<std::string> started_;
};

}  // namespace porvale::app::testing

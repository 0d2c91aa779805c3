// WebKit's automation (WebDriver) for the window. It is accepted only when the program
// asks for it (porvale-sim's --automation) and WebKitWebDriver started the process: the
// driver names the address of its session in WEBKIT_INSPECTOR_SERVER. The session's browsing context is the window's
// own web view, the one the page runs in; no other view is ever made for it.
#include <cstdlib>

#include <webkit2/webkit2.h>

#include "window/gtk_automation.hpp"
#include "window/gtk_shell.hpp"

namespace porvale::app::shell::gtk {

namespace {

// The driver ends its session by closing the browsing context; the window has only the
// one view, so closing it ends the program, as closing the window does.
void on_view_close(WebKitWebView*, gpointer shell) { static_cast<GtkShell*>(shell)->quit(); }

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer shell) {
  return static_cast<GtkShell*>(shell)->web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "porvale");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

// Whether WebKitWebDriver started this process for one of its sessions.
bool started_by_web_driver() {
  const char* address = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return address != nullptr && *address != '\0';
}

// Lets the driver's session drive `shell`'s web view, made controlled by automation on
// the same context.
void accept_automation(WebKitWebContext* context, GtkShell& shell) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  if (WebKitWebView* view = shell.web_view()) g_signal_connect(view, "close", G_CALLBACK(on_view_close), &shell);
}

}  // namespace

void allow_web_driver(GtkShell& shell) {
  if (started_by_web_driver()) shell.allow_automation(accept_automation);
}

}  // namespace porvale::app::shell::gtk

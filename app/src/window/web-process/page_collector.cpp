// Loaded by WebKit into the window's web process: on the window's one message it runs a
// full collection of the page's heap. JavaScriptCore frees old objects only in full
// collections, which an idle page never starts, so what Clear finished let go would stay
// in the heap until much later; the UI process has no call for it.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "window/web-process/page_collector.hpp"

// Exported by libjavascriptcoregtk-4.1 but declared only in JavaScriptCore's private
// headers, which are not installed. JSGarbageCollect is a hint that schedules nothing here.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);

namespace {

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), porvale::app::shell::gtk::kCollectMessage) != 0) {
    return FALSE;  // not ours: WebKit answers it as unhandled
  }
  // The 4.1 API's only way to the page's context, marked deprecated there and still served.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context == nullptr) return FALSE;  // no page to collect: the window hears it did not
  JSSynchronousGarbageCollectForDebugging(context);
  // The window waits for this answer to tell the page a collection ran.
  webkit_user_message_send_reply(message, webkit_user_message_new(porvale::app::shell::gtk::kCollectMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

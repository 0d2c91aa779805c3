// The command bridge: the page's calls arrive through the script message handler "porvale",
// are handed to the program, and are answered on the main thread, each reply after the
// events queued before it (or with them, see page_delivery_webkit.cpp).
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "window/gtk_shell.hpp"
#include "window/main_job.hpp"
#include "window/page_server.hpp"
#include "shell/input_limits.hpp"

namespace porvale::app::shell::gtk {

namespace {

// The JSON text of a JavaScript value (null for undefined).
std::string json_of(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return "null";
  gchar* text = jsc_value_to_json(value, 0);
  std::string out = text != nullptr ? text : "null";
  g_free(text);
  return out;
}

}  // namespace

gboolean GtkShell::handle_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  const char* page = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  if (app_ == nullptr || page == nullptr || !is_page_uri(page)) {
    webkit_script_message_reply_return_error_message(reply, "only the embedded page may call the native side");
    return TRUE;
  }
  auto parsed = parse_limited_json(json_of(value));
  if (!parsed) {
    webkit_script_message_reply_return_error_message(reply, ("invalid call: " + parsed.error()).c_str());
    return TRUE;
  }
  const Json message = std::move(*parsed);
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    if (!message.is_object() || !message.contains(key) || !message[key].is_string()) return std::nullopt;
    return message[key].get<std::string>();
  };
  const auto kind = text_of("kind");
  PageCall call;
  if (kind == "invoke") {
    auto cmd = text_of("cmd");
    if (!cmd) {
      webkit_script_message_reply_return_error_message(reply, "the call names no command");
      return TRUE;
    }
    call.name = *cmd;
    call.args = message.contains("args") ? message["args"] : Json::object();
  } else if (kind == "dialog") {
    auto type = text_of("type");
    if (type != "open" && type != "save" && type != "message" && type != "ask") {
      webkit_script_message_reply_return_error_message(reply, "unknown dialog type");
      return TRUE;
    }
    call.name = "plugin:dialog|" + *type;
    call.args = message.contains("options") ? message["options"] : Json::object();
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown message kind");
    return TRUE;
  }
  if (call.args.is_null()) call.args = Json::object();

  // The page's log lines written since its last message ride with this one, to be logged
  // before it is taken up: a file-by-file run sends one message a file, not two. Their
  // command reads them as strictly as it reads a message of their own; its answer is for
  // nobody, as the page never waits on its lines.
  if (message.contains("lines")) {
    PageCall lines{.name = "log_from_frontend", .args = Json{{"lines", message["lines"]}}, .reply = [](CommandResult) {}};
    app_->deliver_page_call(std::move(lines));
  }

  // The reply may come from any thread, once; the page is answered on the main thread.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    std::shared_ptr<std::atomic<int>> open_calls;
    std::atomic<bool> answered{false};
    // The call is being handed over (the command runs right here, on the main thread), and
    // the count of events queued before it.
    bool handing = true;
    std::uint64_t events_before = 0;
    // Marks the call answered, once: true for the first caller, who answers it.
    bool settle() {
      if (answered.exchange(true)) return false;
      open_calls->fetch_sub(1);
      return true;
    }
    ~Pending() {
      if (settle()) webkit_script_message_reply_return_error_message(reply, "the command was dropped");
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
  };
  open_calls_->fetch_add(1);
  // Released on the main thread only: the last owner is the job that answers, or the
  // shell's own copy below when the reply never comes.
  auto pending = std::shared_ptr<Pending>(new Pending{reply, js, open_calls_}, [](Pending* p) {
    auto* job = new MainJob{[p] { delete p; }};
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_job, job, free_main_job);
  });
  pending->events_before = delivery_.events_added();
  call.reply = [this, pending](CommandResult result) {
    auto deliver = [this, pending, result = std::move(result)](std::string riding_events) mutable {
      if (!pending->settle()) return;
      answer(pending->reply, pending->js, std::move(result), riding_events);
    };
    if (!accepting_.load()) {
      (void)pending->settle();  // the loop is gone; nothing can be answered
      return;
    }
    // A command that answers while it is handed over, with no event queued meanwhile, has no
    // events of its own to wait for: a page line ("log_from_frontend") answers at once
    // instead of taking a turn of the queue between a file's events and its reply.
    if (on_main_thread() && pending->handing && delivery_.events_added() == pending->events_before) {
      deliver(std::string());
      return;
    }
    // After the events queued before it: a command's own events reach the page first.
    if (delivery_.add_reply(std::move(deliver)))
      schedule_delivery();
    else
      hurry_delivery();
  };
  last_call_us_ = g_get_monotonic_time();
  app_->deliver_page_call(std::move(call));
  pending->handing = false;
  return TRUE;
}

void GtkShell::answer(WebKitScriptMessageReply* reply, JSCContext* js, CommandResult result,
                      const std::string& riding_events) {
  // The page takes the events first, then the command's value or its failure.
  JSCValue* envelope = jsc_value_new_object(js, nullptr, nullptr);
  const auto put = [envelope](const char* key, JSCValue* value) {
    jsc_value_object_set_property(envelope, key, value);
    g_object_unref(value);
  };
  if (!riding_events.empty()) put("events", jsc_value_new_string(js, riding_events.c_str()));
  JSCValue* value = nullptr;
  if (result) value = jsc_value_new_from_json(js, frame::page_json(*result).c_str());
  if (value != nullptr)
    put("value", value);
  else
    put("error", jsc_value_new_string(js, result ? "the result cannot be handed to the page"
                                                 : frame::page_text(result.error()).c_str()));
  webkit_script_message_reply_return_value(reply, envelope);
  g_object_unref(envelope);
}

}  // namespace porvale::app::shell::gtk

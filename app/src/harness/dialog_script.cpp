/*
 * Pairs dialogs with scripted answers through two queues, one for answers that came early and one
 * for dialogs still waiting. Each dialog method turns its options into JSON and passes ask() a
 * callback that converts the JSON answer to the type its caller expects. The pairing goes by order
 * alone, not by dialog kind, so a script must give its answers in the order the dialogs open. Once
 * closed, the script answers without announcing.
 */
#include "harness/dialog_script.hpp"

namespace porvale::app::harness {

namespace {

// {"error": "text"} as a dialog answer: the dialog itself failed.
std::optional<std::string> answer_error(const shell::Json& a) {
  if (a.is_object() && a.contains("error") && a.at("error").is_string()) return a.at("error").get<std::string>();
  return std::nullopt;
}

shell::Json filters_json(const std::vector<shell::FileFilter>& filters) {
  shell::Json out = shell::Json::array();
  for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return out;
}

const char* kind_name(shell::MessageKind k) {
  switch (k) {
    case shell::MessageKind::Info: return "info";
    case shell::MessageKind::Warning: return "warning";
    case shell::MessageKind::Error: return "error";
  }
  return "info";
}

}  // namespace

void DialogScript::answer(shell::Json answer) {
  if (waiting_.empty()) {
    answers_.push_back(std::move(answer));
    return;
  }
  // Taken off the queue before its callback runs, because the callback may open another dialog and
  // change the queue.
  auto dialog = std::move(waiting_.front());
  waiting_.pop_front();
  dialog.answer(answer);
}

void DialogScript::close_open() {
  // Set before the callbacks run, so a dialog opened from one of them is answered at once and does
  // not join a queue nobody will serve.
  closed_ = true;
  std::deque<OpenDialog> open;
  // The loop walks a local queue, which the callbacks cannot change.
  open.swap(waiting_);
  for (auto& dialog : open) dialog.answer(dialog.closed);
}

void DialogScript::ask(std::string kind, shell::Json options, shell::Json closed, std::function<void(const shell::Json&)> answer) {
  if (closed_) return answer(closed);
  announce_({{"dialog", std::move(kind)}, {"options", std::move(options)}});
  // Answers queue up only while no dialog waits, and dialogs only while no answer is left, so at
  // most one of the two queues holds anything.
  if (!answers_.empty()) {
    shell::Json next = std::move(answers_.front());
    answers_.pop_front();
    return answer(next);
  }
  waiting_.push_back(OpenDialog{std::move(answer), std::move(closed)});
}

void DialogScript::open_dialog(const shell::OpenDialogOptions& o, std::function<void(shell::PathsAnswer)> done) {
  shell::Json options = {{"title", o.title}, {"default_path", o.default_path ? shell::Json(*o.default_path) : shell::Json(nullptr)},
                  {"directory", o.directory}, {"multiple", o.multiple}, {"filters", filters_json(o.filters)}};
  // A text gives a list of one path and an array gives its texts, possibly none. Any other answer,
  // such as the null used on closing, gives no list at all, which means cancelled.
  ask("open", std::move(options), nullptr, [done](const shell::Json& a) {
    if (auto e = answer_error(a)) return done(tl::unexpected(*e));
    if (a.is_string()) return done(std::optional<std::vector<std::string>>({a.get<std::string>()}));
    if (a.is_array()) {
      std::vector<std::string> paths;
      for (const auto& p : a)
        if (p.is_string()) paths.push_back(p.get<std::string>());
      return done(std::optional<std::vector<std::string>>(std::move(paths)));
    }
    done(std::optional<std::vector<std::string>>{});
  });
}

void DialogScript::save_dialog(const shell::SaveDialogOptions& o, std::function<void(shell::PathAnswer)> done) {
  shell::Json options = {{"title", o.title}, {"default_path", o.default_path ? shell::Json(*o.default_path) : shell::Json(nullptr)},
                  {"filters", filters_json(o.filters)}};
  ask("save", std::move(options), nullptr, [done](const shell::Json& a) {
    if (auto e = answer_error(a)) return done(tl::unexpected(*e));
    if (a.is_string()) return done(std::optional<std::string>(a.get<std::string>()));
    done(std::optional<std::string>{});
  });
}

void DialogScript::message_dialog(const shell::MessageDialogOptions& o, std::function<void(shell::ShellStatus)> done) {
  shell::Json options = {{"title", o.title}, {"message", o.message}, {"kind", kind_name(o.kind)}, {"ok_label", o.ok_label}};
  // Any answer but an error counts as the message being acknowledged.
  ask("message", std::move(options), nullptr, [done](const shell::Json& a) {
    if (auto e = answer_error(a)) return done(tl::unexpected(*e));
    done(shell::ShellStatus{});
  });
}

void DialogScript::ask_dialog(const shell::AskDialogOptions& o, std::function<void(shell::AskAnswer)> done) {
  shell::Json options = {{"title", o.title}, {"message", o.message}, {"kind", kind_name(o.kind)},
                  {"yes_label", o.yes_label}, {"no_label", o.no_label}};
  // Only a JSON true means yes; false, null, a text or a number all mean no.
  ask("ask", std::move(options), false, [done](const shell::Json& a) {
    if (auto e = answer_error(a)) return done(tl::unexpected(*e));
    done(a.is_boolean() && a.get<bool>());
  });
}

void DialogScript::ask_three(const shell::ThreeButtonOptions& o, std::function<void(shell::ChoiceAnswer)> done) {
  shell::Json options = {{"title", o.title}, {"message", o.message}, {"buttons", o.buttons}};
  // Closed, the question answers with its last button, which the page makes its "Cancel".
  const std::size_t last = o.buttons.empty() ? 0 : o.buttons.size() - 1;
  // With three buttons, closing answers 2. The index is unsigned, so it passes the same number
  // check as a scripted one.
  ask("ask_three", std::move(options), last, [done](const shell::Json& a) {
    if (auto e = answer_error(a)) return done(tl::unexpected(*e));
    if (a.is_number_unsigned()) return done(a.get<std::size_t>());
    done(tl::unexpected(std::string("the answer to a three-button question must be a button index")));
  });
}

}  // namespace porvale::app::harness

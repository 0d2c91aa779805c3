/*
 * Answers the page's dialog calls in two stages. First a builder picked by the call's name reads
 * and checks the options on the calling thread, so a bad option is rejected before a dialog is
 * shown. The builder returns a job holding its own copy of the options, which is then handed to
 * the main thread. The job opens the dialog, and the shell's callback turns the user's choice into
 * the JSON reply.
 */
#include "frame/dialog_service.hpp"

#include <fmt/format.h>

#include "frame/arg_readers.hpp"

namespace porvale::app::frame {

namespace {

// Optional keys: absent or null gives the fallback; a wrong type is a rejection.
template <class T>
Read<T> optional_key(const ArgReader& reader, const shell::Json& args, std::string_view key, Read<T> (*read)(const shell::Json&),
                     T fallback) {
  // The order of the tests matters: at() throws on a missing key or a non-object, so it may run
  // only after the other two have passed.
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return fallback;
  return reader.required(key, read);
}

// Keeps "left out" apart from an empty text, so a caller can leave an option unset or keep its
// default instead of overwriting it with "".
Read<std::optional<std::string>> optional_text(const ArgReader& reader, const shell::Json& args, std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return std::optional<std::string>{};
  auto r = reader.required(key, read_text);
  if (!r) return tl::unexpected(r.error());
  return std::optional<std::string>(std::move(*r));
}

Read<std::vector<shell::FileFilter>> read_filters(const shell::Json& value) {
  if (!value.is_array()) return tl::unexpected("invalid type: " + describe_json(value) + ", expected a sequence");
  std::vector<shell::FileFilter> out;
  for (const auto& f : value) {
    if (!f.is_object()) return tl::unexpected("invalid type: " + describe_json(f) + ", expected a map");
    shell::FileFilter filter;
    // Inside a filter either key may be absent, which leaves that member as constructed. Null is
    // not absence here, unlike for the top-level keys: it reaches read_text and is refused as
    // "invalid type: null, expected a string".
    if (f.contains("name")) {
      auto n = read_text(f.at("name"));
      if (!n) return tl::unexpected(n.error());
      filter.name = *n;
    }
    if (f.contains("extensions")) {
      auto e = read_text_list(f.at("extensions"));
      if (!e) return tl::unexpected(e.error());
      filter.extensions = *e;
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// The match is exact, so "Warning" is refused as an unknown variant.
Read<shell::MessageKind> read_kind(const shell::Json& value) {
  auto t = read_text(value);
  if (!t) return tl::unexpected(t.error());
  if (*t == "info") return shell::MessageKind::Info;
  if (*t == "warning") return shell::MessageKind::Warning;
  if (*t == "error") return shell::MessageKind::Error;
  return tl::unexpected(fmt::format("unknown variant `{}`, expected one of `info`, `warning`, `error`", *t));
}

// Expands to several statements that declare both `var` and `var_read` in the enclosing scope, so
// it cannot be the body of an unbraced if, and each name can be used once per scope. The first
// refused option returns from the builder.
#define PV_TRY(var, expr)                                              \
  auto var##_read = (expr);                                            \
  if (!var##_read) return tl::unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

// Each builder reads the options and returns the job that shows the dialog.
using Job = std::function<void(shell::Reply)>;

Read<Job> open_job(const AppHandle& app, const ArgReader& r, const shell::Json& a) {
  shell::OpenDialogOptions o;
  PV_TRY(title, optional_text(r, a, "title"));
  PV_TRY(path, optional_text(r, a, "defaultPath"));
  PV_TRY(directory, optional_key(r, a, "directory", read_bool, false));
  PV_TRY(multiple, optional_key(r, a, "multiple", read_bool, false));
  PV_TRY(filters, optional_key(r, a, "filters", read_filters, std::vector<shell::FileFilter>{}));
  o.title = title.value_or("");
  o.default_path = path;
  o.directory = directory;
  o.multiple = multiple;
  o.filters = std::move(filters);
  // App handle and options are captured by value because the job runs after this builder's locals
  // are gone.
  return Job([app, o](shell::Reply reply) {
    app.shell().open_dialog(o, [reply, multiple = o.multiple](shell::PathsAnswer answer) {
      if (!answer) return reply(tl::unexpected(answer.error()));
      // A cancelled dialog and an empty list both answer null, which also keeps front() below from
      // running on an empty list. A shell failure is a rejection instead.
      if (!*answer || (*answer)->empty()) return reply(shell::Json(nullptr));
      // The request decides the shape, not the number of paths: one chosen file is a list of one
      // with `multiple`, and a plain text without it.
      if (multiple) return reply(shell::Json(**answer));
      reply(shell::Json((*answer)->front()));
    });
  });
}

Read<Job> save_job(const AppHandle& app, const ArgReader& r, const shell::Json& a) {
  shell::SaveDialogOptions o;
  PV_TRY(title, optional_text(r, a, "title"));
  PV_TRY(path, optional_text(r, a, "defaultPath"));
  PV_TRY(filters, optional_key(r, a, "filters", read_filters, std::vector<shell::FileFilter>{}));
  o.title = title.value_or("");
  o.default_path = path;
  o.filters = std::move(filters);
  return Job([app, o](shell::Reply reply) {
    app.shell().save_dialog(o, [reply](shell::PathAnswer answer) {
      if (!answer) return reply(tl::unexpected(answer.error()));
      reply(*answer ? shell::Json(**answer) : shell::Json(nullptr));
    });
  });
}

Read<Job> message_job(const AppHandle& app, const ArgReader& r, const shell::Json& a) {
  shell::MessageDialogOptions o;
  PV_TRY(title, optional_text(r, a, "title"));
  PV_TRY(message, r.required("message", read_text));
  PV_TRY(kind, optional_key(r, a, "kind", read_kind, shell::MessageKind::Info));
  PV_TRY(ok, optional_text(r, a, "okLabel"));
  o.title = title.value_or("");
  o.message = std::move(message);
  o.kind = kind;
  // Set only when the page gave a label, so the default in the options struct stands otherwise.
  if (ok) o.ok_label = *ok;
  return Job([app, o](shell::Reply reply) {
    app.shell().message_dialog(o, [reply](shell::ShellStatus s) {
      if (!s) return reply(tl::unexpected(s.error()));
      reply(shell::Json(nullptr));
    });
  });
}

Read<Job> ask_job(const AppHandle& app, const ArgReader& r, const shell::Json& a) {
  shell::AskDialogOptions o;
  PV_TRY(title, optional_text(r, a, "title"));
  PV_TRY(message, r.required("message", read_text));
  PV_TRY(kind, optional_key(r, a, "kind", read_kind, shell::MessageKind::Warning));
  PV_TRY(yes, optional_text(r, a, "yesLabel"));
  PV_TRY(no, optional_text(r, a, "noLabel"));
  o.title = title.value_or("");
  o.message = std::move(message);
  o.kind = kind;
  if (yes) o.yes_label = *yes;
  if (no) o.no_label = *no;
  return Job([app, o](shell::Reply reply) {
    app.shell().ask_dialog(o, [reply](shell::AskAnswer answer) {
      if (!answer) return reply(tl::unexpected(answer.error()));
      // A "no" is an ordinary answer, not a rejection; only a shell failure rejects.
      reply(shell::Json(*answer));
    });
  });
}

}  // namespace

// Returns false, with the call untouched, for any other name. A rejected dialog call still returns
// true, since it has been answered here.
bool dialog_service(shell::PageCall& call, const AppHandle& app) {
  Read<Job> (*build)(const AppHandle&, const ArgReader&, const shell::Json&) = nullptr;
  if (call.name == kDialogOpen) build = open_job;
  else if (call.name == kDialogSave) build = save_job;
  else if (call.name == kDialogMessage) build = message_job;
  else if (call.name == kDialogAsk) build = ask_job;
  else return false;

  ArgReader reader(call.name, call.args);
  auto job = build(app, reader, call.args);
  if (!job) {
    if (call.reply) call.reply(tl::unexpected(job.error()));
    return true;
  }
  // Calling an empty std::function throws, so a call without a reply gets one that does nothing
  // and the job need not check.
  shell::Reply reply = call.reply ? call.reply : shell::Reply([](shell::CommandResult) {});
  // The reply is copied rather than moved because the line below still needs it if the main thread
  // cannot be given the job.
  auto shown = app.run_on_main([job = std::move(*job), reply] { job(reply); });
  if (!shown) reply(tl::unexpected(shown.error()));
  return true;
}

}  // namespace porvale::app::frame

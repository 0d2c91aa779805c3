// The page's native dialogs: open and save panels (GtkFileChooserNative; the save panel
// asks before it overwrites) and messages, yes/no and three-button questions
// (GtkMessageDialog). Each answers once, on the main thread, when the user has chosen.
#include <filesystem>

#include "window/gtk_shell.hpp"

namespace porvale::app::shell::gtk {

namespace {

// The switch names each kind and has no default; a value outside the three falls through to the
// return below it and shows as Info.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

// One GtkFileFilter per entry, named as the user sees it, with one glob per extension: "png"
// becomes "*.png", so extensions come without their dot. The chooser takes over each new filter's
// floating reference, so nothing is freed here. An empty list adds no filter.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A dialog's answer, kept on the dialog until it goes: the first answer (the user's, or
// "closed" when the window went first) is the only one.
template <class F>
struct Answer {
  F f;
  GtkShell* shell;
  // Needed because one dialog can report its end twice: destroying a message dialog after its
  // response also fires "destroy", which must not answer again.
  bool answered = false;
  // True the first time only; the dialog then leaves the shell's list of open dialogs.
  bool take(gpointer dialog) {
    // The flag is set before the caller runs the callback, so a further response raised from
    // inside that callback finds the dialog already answered.
    if (answered) return false;
    answered = true;
    shell->untrack_dialog(dialog);
    return true;
  }
};

// The dialog owns the returned Answer and deletes it when it is finalized itself. The pointer may
// serve as signal data for as long as the dialog lives, and nobody else may delete it. The shell
// is kept as a bare pointer, so it has to outlive an unanswered dialog.
template <class F>
Answer<F>* attach_answer(GtkShell& shell, gpointer dialog, F f) {
  auto* held = new Answer<F>{std::move(f), &shell};
  g_object_set_data_full(G_OBJECT(dialog), "porvale-answer", held, [](gpointer p) { delete static_cast<Answer<F>*>(p); });
  return held;
}

// Calls `on_response` with the dialog's response once, then lets the dialog go. Until
// then the shell may close it (the window closed), which answers as cancelled.
template <class F>
void on_native_response(GtkShell& shell, GtkFileChooserNative* dialog, F on_response) {
  auto* held = attach_answer(shell, dialog, std::move(on_response));
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // can cast. Whatever the handler needs therefore comes through `data`.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     if (!static_cast<Answer<F>*>(data)->take(d)) return;
                     static_cast<Answer<F>*>(data)->f(GTK_FILE_CHOOSER(d), response);
                     // Drops the reference gtk_file_chooser_native_new gave us. It comes last
                     // because the callback still reads the chosen files from the dialog, and
                     // because the Answer behind `data` can go with it.
                     g_object_unref(d);
                   }),
                   held);
  // Hiding a native dialog emits no response, so the closer emits one by hand. It runs through the
  // handler above, and as it is not GTK_RESPONSE_ACCEPT the open and save callbacks take it as
  // cancelled.
  shell.track_dialog(dialog, [dialog] {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog));
    g_signal_emit_by_name(dialog, "response", static_cast<gint>(GTK_RESPONSE_DELETE_EVENT));
  });
}

// The same for a message dialog; one destroyed unanswered (with its window) answers as
// closed too.
template <class F>
void on_message_response(GtkShell& shell, GtkWidget* dialog, F on_response) {
  auto* held = attach_answer(shell, dialog, std::move(on_response));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     if (!static_cast<Answer<F>*>(data)->take(d)) return;
                     static_cast<Answer<F>*>(data)->f(response);
                     // Destroying comes after the answer and fires the "destroy" handler below,
                     // where take() returns false and nothing is called a second time.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   held);
  // Reached unanswered when the parent window takes the dialog with it
  // (GTK_DIALOG_DESTROY_WITH_PARENT in message_box). The caller still gets its one answer.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer data) {
                     if (static_cast<Answer<F>*>(data)->take(d)) static_cast<Answer<F>*>(data)->f(GTK_RESPONSE_DELETE_EVENT);
                   }),
                   held);
  shell.track_dialog(dialog, [dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT); });
}

// Copies the path out and frees GLib's string. The GFile is only borrowed, so the caller still
// unrefs it; one without a local path gives an empty string.
std::string take_filename(GFile* file) {
  char* path = g_file_get_path(file);
  std::string out = path != nullptr ? path : "";
  g_free(path);
  return out;
}

}  // namespace

void GtkShell::open_dialog(const OpenDialogOptions& options, std::function<void(PathsAnswer)> done) {
  if (!window_alive_) return done(std::nullopt);  // the window closed: as cancelled
  const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A null title or button label leaves GTK's own default wording in place, which is why an empty
  // title is passed as null.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), window_ != nullptr ? GTK_WINDOW(window_) : nullptr,
      action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
  add_filters(chooser, options.filters);
  if (options.default_path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path count as "not a directory"
    // instead of throwing. A directory is opened as the current folder; anything else is handed
    // over as the file to select.
    if (std::filesystem::is_directory(*options.default_path, ec))
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
  }
  on_native_response(*this, dialog, [done = std::move(done)](GtkFileChooser* c, gint response) {
    // Cancel, Escape and the shell's own closing all arrive as other codes and mean that nothing
    // was chosen.
    if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
    std::vector<std::string> paths;
    // Both the list and each GFile in it are ours: every element is unreffed in the loop, then the
    // list's nodes are freed.
    GSList* files = gtk_file_chooser_get_files(c);
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.push_back(take_filename(G_FILE(f->data)));
      g_object_unref(f->data);
    }
    g_slist_free(files);
    done(std::optional<std::vector<std::string>>(std::move(paths)));
  });
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Showing returns at once; `done` runs later from the response handler, which is why that is
  // connected first.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::save_dialog(const SaveDialogOptions& options, std::function<void(PathAnswer)> done) {
  if (!window_alive_) return done(std::nullopt);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), window_ != nullptr ? GTK_WINDOW(window_) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.default_path) {
    const std::filesystem::path p(*options.default_path);
    std::error_code ec;
    // "/tmp/a.txt", when no such directory exists, opens /tmp and suggests "a.txt"; a bare "a.txt"
    // has no parent and sets only the name. If the parent is missing, the folder is left to GTK
    // and the name is still suggested. The name is set as text because the file need not exist
    // yet.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  on_native_response(*this, dialog, [done = std::move(done)](GtkFileChooser* c, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
    GFile* file = gtk_file_chooser_get_file(c);
    if (file == nullptr) return done(std::nullopt);
    std::string path = take_filename(file);
    g_object_unref(file);
    done(std::optional<std::string>(std::move(path)));
  });
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

namespace {

// With a title, the title is the primary text and the message the secondary one; without, the
// message is primary. Both go through "%s", so a percent sign in them is not read as a format. No
// buttons are made here: each caller adds its own with the response codes it expects.
GtkWidget* message_box(GtkWidget* parent, MessageKind kind, const std::string& title, const std::string& message) {
  const bool has_title = !title.empty();
  GtkWidget* dialog = gtk_message_dialog_new(parent != nullptr ? GTK_WINDOW(parent) : nullptr,
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(kind), GTK_BUTTONS_NONE, "%s",
                                             has_title ? title.c_str() : message.c_str());
  if (has_title) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  return dialog;
}

}  // namespace

void GtkShell::message_dialog(const MessageDialogOptions& options, std::function<void(ShellStatus)> done) {
  if (!window_alive_) return done({});
  GtkWidget* dialog = message_box(window_, options.kind, options.title, options.message);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
  // The response code is ignored: pressing the button and closing the box both count as having
  // seen the message.
  on_message_response(*this, dialog, [done = std::move(done)](gint) { done({}); });
  gtk_widget_show(dialog);
}

void GtkShell::ask_dialog(const AskDialogOptions& options, std::function<void(AskAnswer)> done) {
  if (!window_alive_) return done(false);
  GtkWidget* dialog = message_box(window_, options.kind, options.title, options.message);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.no_label.c_str(), GTK_RESPONSE_NO);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.yes_label.c_str(), GTK_RESPONSE_YES);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  // Only the yes button gives true; no, Escape and a closed window all give false. Enter presses
  // yes by default.
  on_message_response(*this, dialog, [done = std::move(done)](gint response) { done(response == GTK_RESPONSE_YES); });
  gtk_widget_show(dialog);
}

void GtkShell::ask_three(const ThreeButtonOptions& options, std::function<void(ChoiceAnswer)> done) {
  // The refusal is delivered through `done` on the calling thread, before any GTK call is made.
  if (!on_main_thread()) return done(tl::unexpected(std::string("not on the main thread")));
  const std::size_t last = options.buttons.empty() ? 0 : options.buttons.size() - 1;
  if (!window_alive_) return done(last);  // the window closed: as closed, the last button
  GtkWidget* dialog = message_box(window_, MessageKind::Warning, options.title, options.message);
  // Each button's response code is its index. GTK's own codes are negative, so the two cannot be
  // confused.
  for (std::size_t i = 0; i < options.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), static_cast<gint>(i));
  // Any answer that is not a button (the window closed, Escape) is the last button,
  // which the page makes its "Cancel".
  on_message_response(*this, dialog, [done = std::move(done), last](gint response) {
    // With three buttons `last` is 2: response 1 gives 1, while GTK_RESPONSE_DELETE_EVENT (-4)
    // gives 2. The sign is tested before the cast, which would turn -4 into a huge index.
    done(response >= 0 && static_cast<std::size_t>(response) <= last ? static_cast<std::size_t>(response) : last);
  });
  gtk_widget_show(dialog);
}

}  // namespace porvale::app::shell::gtk

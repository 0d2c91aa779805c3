/*
 * Puts together the program's menu bar as plain data, hands it to the shell, and later routes a
 * chosen item's id to its effect. Building starts from the standard bar and places entries by
 * looking up the labels "Help" and "View", with a fallback where one is absent. Check marks are
 * not kept here: handlers read them from the shell and set them there. The option handlers abort
 * unless build_menu has already registered OptionItems, so the menu must be built before the first
 * choice arrives. Log switches report success and failure alike as log lines.
 */
#include "frame/menu.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "frame/about.hpp"
#include "frame/acknowledgements.hpp"
#include "frame/events.hpp"
#include "logging/log_control.hpp"
#include "logging/log_sink.hpp"
#include "logging/log_targets.hpp"
#include "frame/temp_dir.hpp"

namespace porvale::app::frame {

namespace {

constexpr std::string_view kTarget = logging::kAppTarget;

void log_line(const AppHandle& app, engine::Level level, std::string message) {
  engine::log(app.env().log(), level, kTarget, std::move(message));
}

// State that start-up always registers before the first menu event: its absence is a
// fault of the program, not something to recover from.
template <class T>
std::shared_ptr<T> required_state(const AppHandle& app, std::string_view name) {
  auto value = app.state<T>();
  if (!value) {
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    std::fprintf(stderr, "state not managed: %.*s was used before it was registered\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  return value;
}

// When the shell gives no state for the id, the item counts as unchecked.
bool is_checked(const AppHandle& app, std::string_view id) { return app.shell().menu_checked(id).value_or(false); }

// A switch that failed, in one line: the file that could not be opened, why, and what the
// user can do about it from here or at the next start.
std::string log_file_failure(logging::LogDestination destination, const logging::LogFileError& failure) {
  std::string line = failure.file ? fmt::format("could not open the log file {}: {}", failure.file->string(),
                                                failure.display())
                                  : fmt::format("could not open the log file: {}", failure.display());
  // The session advice is the same whether or not a file is known; the two cases below differ,
  // because only a known file has a folder to name.
  if (destination == logging::LogDestination::Session)
    return line + "; choose \"Keep on This Computer\" instead, or start Porvale again with TMPDIR set to a folder "
                  "you can write to";
  // For a file /a/b/x.log the line names /a/b, since it is the folder that has to be writable.
  if (failure.file)
    return line + fmt::format("; make {} a folder you can write to, choose \"This Session Only\" instead, or start "
                              "Porvale again with XDG_STATE_HOME set to a folder you can write to",
                              failure.file->parent_path().string());
  return line + "; choose \"This Session Only\" instead, or start Porvale again with HOME or XDG_STATE_HOME set";
}

// Treats the three destination items as a radio group: one comparison per item leaves exactly one
// mark set, so Session gives off, on, off. The marks are set before the sink is switched and do
// not depend on its result; a failed switch shows up as an error line in the log.
void switch_destination(const AppHandle& app, logging::LogDestination destination) {
  using logging::LogDestination;
  // The value is not used. The call is here to stop the program if a choice arrives before
  // build_menu has registered the items.
  required_state<OptionItems>(app, "OptionItems");
  auto sink = required_state<logging::LogSink>(app, "LogSink");
  shell::Shell& shell = app.shell();
  shell.set_menu_checked(menu_id::kLogOff, destination == LogDestination::Off);
  shell.set_menu_checked(menu_id::kLogSession, destination == LogDestination::Session);
  shell.set_menu_checked(menu_id::kLogPersistent, destination == LogDestination::Persistent);
  if (auto ok = logging::set_log_destination(*sink, destination); ok)
    log_line(app, engine::Level::Info,
             fmt::format("logging destination set to {}", logging::fmt_log_destination(destination)));
  else
    log_line(app, engine::Level::Error, log_file_failure(destination, ok.error()));
}

// Takes the new detail from the item's mark as the shell holds it now, so the shell must have
// flipped the mark before it reports the choice. A checked item means Detailed, an unchecked one
// Normal.
void switch_detail(const AppHandle& app) {
  required_state<OptionItems>(app, "OptionItems");
  auto control = required_state<logging::LogControl>(app, "LogControl");
  const auto detail = is_checked(app, menu_id::kLogDetailed) ? logging::LogDetail::Detailed : logging::LogDetail::Normal;
  if (auto ok = logging::set_log_detail(*control, detail); ok)
    log_line(app, engine::Level::Info, fmt::format("log detail set to {}", logging::fmt_log_detail(detail)));
  else
    log_line(app, engine::Level::Error, fmt::format("could not change the log detail: {}", ok.error().display()));
}

// Sends the mark's current state to the page as a bare JSON true or false, so the page needs no
// toggle logic of its own. As in switch_detail, the mark must already have changed.
void emit_checked(const AppHandle& app, std::string_view id, std::string_view event) {
  required_state<OptionItems>(app, "OptionItems");
  events::emit(app, event, shell::Json(is_checked(app, id)));
}

}  // namespace

OptionItems OptionItems::standard() {
  return OptionItems{{std::string(menu_id::kVerifyChecksum), std::string(menu_id::kShowHidden),
                      std::string(menu_id::kLogOff), std::string(menu_id::kLogSession),
                      std::string(menu_id::kLogPersistent), std::string(menu_id::kLogDetailed)}};
}

// Creates the program's entries first, then places them in an order that matters, because
// positions in the bar are plain indexes that an insertion shifts. `base` is taken by value, so a
// failure returns only the error and no half-built bar reaches the caller.
tl::expected<MenuModel, std::string> program_menu(MenuModel base, const shell::PackageInfo& package, bool detailed) {
  using namespace menu_id;
  MenuEntry verify = make_check_item(std::string(kVerifyChecksum), "Verify Checksums", false);
  MenuEntry hidden = make_check_item(std::string(kShowHidden), "Show Hidden Files", false);
  // Disabled because it is only a caption for the three choices below it; handle_menu_event has no
  // branch for its id.
  MenuEntry heading = make_item(std::string(kLogHeading), "Save Log", false);
  // The one destination that starts checked, which gives the group its single mark before any
  // choice is made.
  MenuEntry off = make_check_item(std::string(kLogOff), "Don't Save", true);
  MenuEntry session = make_check_item(std::string(kLogSession), "This Session Only", false);
  MenuEntry persistent = make_check_item(std::string(kLogPersistent), "Keep on This Computer", false);
  MenuEntry detail = make_check_item(std::string(kLogDetailed), "Detailed", detailed);

  MenuModel bar = std::move(base);
  if (auto ok = install_about_item(bar, package, about_icon_png()); !ok) return tl::unexpected(ok.error());

  MenuEntry logging_menu = make_submenu(
      "Logging", {std::move(heading), std::move(off), std::move(session), std::move(persistent), make_separator(),
                  std::move(detail)});
  MenuEntry options = make_submenu("Options", {std::move(verify), std::move(logging_menu)});

  // Inserting at the index of "Help" pushes "Help" one place right: in File, Edit, View, Help it
  // is at 3, so "Options" takes 3 and "Help" moves to 4. Without a "Help" menu, "Options" goes
  // last.
  if (auto help = find_submenu(bar.entries, "Help")) {
    if (auto ok = insert_entry(bar.entries, *help, std::move(options)); !ok) return tl::unexpected(ok.error());
  } else {
    append_entry(bar.entries, std::move(options));
  }

  // Looked up only now, after "Options" is in: the earlier index of "Help" would point at
  // "Options". Indexes are kept rather than pointers because appending to the bar may move its
  // entries, while the index of "View" stays right when a "Help" is added at the end.
  const auto view = find_submenu(bar.entries, "View");
  const auto help = find_submenu(bar.entries, "Help");

  MenuEntry acknowledgements = make_item(std::string(kAcknowledgements), "Acknowledgements");
  // find_submenu gives only indexes of submenus, so submenu() cannot be null here.
  if (help)
    append_entry(bar.entries[*help].submenu()->entries, std::move(acknowledgements));
  else
    append_entry(bar.entries, make_submenu("Help", {std::move(acknowledgements)}));

  if (view) {
    auto& entries = bar.entries[*view].submenu()->entries;
    append_entry(entries, make_separator());
    append_entry(entries, std::move(hidden));
    append_entry(entries, make_item(std::string(kShowLog), "Show Log", true, "CmdOrCtrl+L"));
    append_entry(entries, make_item(std::string(kToggleSidebar), "Show Sidebar", true, "CmdOrCtrl+Alt+S"));
  } else {
    // A bar without "View" gets a new one that holds just the hidden files item.
    append_entry(bar.entries, make_submenu("View", {std::move(hidden)}));
  }
  return bar;
}

// Gathers what program_menu needs from the running application, which leaves program_menu itself
// free of application state.
tl::expected<MenuModel, std::string> build_menu(const AppHandle& app) {
  // As start-up read PORVALE_LOG for the first filter.
  const auto control = app.state<logging::LogControl>();
  // Without a registered LogControl the "Detailed" item simply starts unchecked; unlike in
  // switch_detail, its absence is not fatal here.
  const bool detailed = control && control->first_detail() == logging::LogDetail::Detailed;
  // Registered before the bar is built, so the items are in place even if program_menu then fails.
  app.managed().manage(std::make_shared<OptionItems>(OptionItems::standard()));
  const shell::PackageInfo package = program_package();
  return program_menu(standard_menu_bar(), package, detailed);
}

void build_and_set_menu(const AppHandle& app) {
  auto menu = build_menu(app);
  if (!menu) {
    std::fprintf(stderr, "Porvale could not build its menu: %s\n", menu.error().c_str());
    std::exit(1);
  }
  app.shell().set_menu(*menu);
}

// Stops at the first failing step and passes its error up; handle_menu_event turns it into a log
// line.
engine::Status open_acknowledgements(const AppHandle& app) {
  auto temp = temp_dir();
  if (!temp) return engine::fail(temp.error());
  // The callback holds `app` by reference, so it must not be kept beyond this call.
  return write_and_open_acknowledgements(acknowledgements_text(), *temp,
                                         [&app](const std::filesystem::path& path) -> engine::Status {
                                           // The shell reports a plain string; it is wrapped so
                                           // that a failure to open has the same error type as the
                                           // other steps.
                                           if (auto ok = app.shell().open_path(path.string()); !ok)
                                             return engine::fail(engine::EngineError::other(ok.error()));
                                           return {};
                                         });
}

// Compares the id with the known ones in turn. An id that matches none, such as that of a standard
// item, does nothing.
void handle_menu_event(const AppHandle& app, std::string_view id) {
  using namespace menu_id;
  using logging::LogDestination;
  if (id == kVerifyChecksum) {
    emit_checked(app, id, events::kOptionsVerifyChecksum);
  } else if (id == kShowHidden) {
    emit_checked(app, id, events::kOptionsShowHidden);
  } else if (id == kShowLog) {
    // Showing the log and toggling the sidebar carry no state, so their events have a null
    // payload, unlike the two option events above.
    events::emit(app, events::kLogShow, shell::Json(nullptr));
  } else if (id == kToggleSidebar) {
    events::emit(app, events::kSidebarToggle, shell::Json(nullptr));
  } else if (id == kLogOff) {
    switch_destination(app, LogDestination::Off);
  } else if (id == kLogSession) {
    switch_destination(app, LogDestination::Session);
  } else if (id == kLogPersistent) {
    switch_destination(app, LogDestination::Persistent);
  } else if (id == kLogDetailed) {
    switch_detail(app);
  } else if (id == kAcknowledgements) {
    if (auto ok = open_acknowledgements(app); !ok)
      log_line(app, engine::Level::Error, fmt::format("could not open the acknowledgements: {}", ok.error().display()));
  }
}

}  // namespace porvale::app::frame

// The program's menu bar and its handler. `build_menu` takes the shell's standard bar and
// adds the program's items: the About panel, "Options" (checksums and the "Logging"
// submenu) before "Help", "Acknowledgements" at the end of "Help", and hidden files, the
// log panel and the sidebar at the end of "View". `handle_menu_event` turns each choice
// into a page event, a log switch or the acknowledgements.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "frame/menu_model.hpp"
#include "shell/app_context.hpp"
#include "frame/application.hpp"

namespace porvale::app::frame {

namespace menu_id {
inline constexpr std::string_view kVerifyChecksum = "verify_checksum";
inline constexpr std::string_view kLogHeading = "log_heading";
inline constexpr std::string_view kLogOff = "log_off";
inline constexpr std::string_view kLogSession = "log_session";
inline constexpr std::string_view kLogPersistent = "log_persistent";
inline constexpr std::string_view kLogDetailed = "log_detailed";
inline constexpr std::string_view kAcknowledgements = "acknowledgements";
inline constexpr std::string_view kShowHidden = "show_hidden";
inline constexpr std::string_view kShowLog = "show_log";
inline constexpr std::string_view kToggleSidebar = "toggle_sidebar";
}  // namespace menu_id

// The six check items of the menu, by the ids the shell knows them under, in this order:
// verify_checksum, show_hidden, log_off, log_session, log_persistent, log_detailed.
// Managed state registered by build_menu; their checked state lives in the shell.
struct OptionItems {
  std::array<std::string, 6> ids;
  static OptionItems standard();
};

// The menu bar `base` with the program's items added (build_menu passes the standard
// bar). `detailed` is the first state of "Detailed". Fails with the first failing menu
// operation.
tl::expected<MenuModel, std::string> program_menu(MenuModel base, const shell::PackageInfo& package, bool detailed);

// Builds the program's menu (detail from PORVALE_LOG) and registers OptionItems.
tl::expected<MenuModel, std::string> build_menu(const AppHandle& app);

// build_menu, then realises the result in the shell. A failure ends the process with a
// line on standard error: the program cannot start without its menu.
void build_and_set_menu(const AppHandle& app);

// Handles one menu choice by item id, on the main thread.
void handle_menu_event(const AppHandle& app, std::string_view id);

// Writes the acknowledgements to the temporary folder and asks the shell to open them.
engine::Status open_acknowledgements(const AppHandle& app);

}  // namespace porvale::app::frame

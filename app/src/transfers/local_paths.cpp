// "local_dirs" (which of the page's paths are existing folders) and "reveal_in_finder"
// (show a local path selected in the desktop's file manager). Neither touches the device
// or the session, and neither logs. The file-system queries run on the command's own
// worker thread, which the task pool gives each command; nothing here runs on the main
// thread.
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "transfers/commands.hpp"
#include "porvale/engine/names.hpp"

namespace porvale::app::transfers {
namespace {

namespace fs = std::filesystem;

// Follows links: a link to a folder is a folder, a link that leads nowhere is nothing.
bool is_existing_folder(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && status.type() == fs::file_type::directory;
}

bool exists_following_links(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

}  // namespace

shell::CommandResult local_dirs(std::vector<std::string> paths) {
  shell::Json answers = shell::Json::array();
  for (const auto& path : paths) {
    answers.push_back(engine::validate_local_path(path).has_value() && is_existing_folder(path));
  }
  return answers;
}

shell::CommandResult reveal_in_finder(const frame::AppHandle& app, std::string path) {
  if (auto valid = engine::validate_local_path(path); !valid) return tl::unexpected(valid.error().display());
  if (!exists_following_links(path)) return tl::unexpected(fmt::format("{} is no longer there", path));
  // The shell starts the file manager without waiting for it; only a failure to start
  // it at all is reported.
  if (auto shown = app.shell().reveal_path(path); !shown) {
    return tl::unexpected(fmt::format("Could not open the file manager: {}", shown.error()));
  }
  return shell::Json(nullptr);
}

}  // namespace porvale::app::transfers

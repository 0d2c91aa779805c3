// Where the window finds the module it loads into the web process, and whether it may load
// it: WebKit loads every module of the folder it is given, into the process that runs the
// page, so the folder is taken only when nobody but root and the program's user can have
// put anything in it or can put anything in it later.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace porvale::app::shell::gtk {

// The folder the path names, with no link left in it, when every folder on its way is
// owned by root or `user` and writable by nobody else (a folder above may instead be sticky
// and root's, as /tmp is, where others may add entries but never rename or remove what is
// not theirs), and `module` and every other entry of it are root's or the user's, writable
// by nobody else and not links. Otherwise why not, naming the entry at fault.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> checked_module_folder(
    const std::filesystem::path& folder, const std::string& module, uid_t user);

// Where the module's folder is beside the running program, as built and as installed;
// empty when the program's own path is unknown.
[[nodiscard]] std::filesystem::path collector_folder_beside_program();

}  // namespace porvale::app::shell::gtk

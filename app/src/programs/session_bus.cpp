#include "programs/session_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace porvale::app::shell::gtk {

bool no_session_bus(const char* address, const char* runtime_dir) {
  if (address != nullptr && *address != '\0') return false;
  if (runtime_dir == nullptr || *runtime_dir == '\0') return true;
  struct stat st {};
  return ::stat((std::string(runtime_dir) + "/bus").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode);
}

void keep_off_absent_session_bus() {
  if (!no_session_bus(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"))) return;
  // An address of a transport neither GLib nor libdbus knows: each fails to connect at once
  // instead of autolaunching, quietly; the bridge is not loaded at all.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

}  // namespace porvale::app::shell::gtk

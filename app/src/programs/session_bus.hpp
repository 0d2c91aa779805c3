// A start with no session bus (none named, none in the user's runtime folder), as under
// xvfb-run or over ssh: GLib and the accessibility bridge would each start one through
// dbus-launch, which outlives the program, and the bridge warns when that bus has no
// accessibility service. With no bus there is no screen reader to reach and no file manager
// to ask, so the program and WebKit's processes run with none.
#pragma once

namespace porvale::app::shell::gtk {

// Whether there is no session bus to use: `address` (DBUS_SESSION_BUS_ADDRESS) unset or empty,
// and no socket named bus in `runtime_dir` (XDG_RUNTIME_DIR; null when unset).
bool no_session_bus(const char* address, const char* runtime_dir);

// When there is none, keeps this process and those it starts from starting one: call before
// GTK starts.
void keep_off_absent_session_bus();

}  // namespace porvale::app::shell::gtk

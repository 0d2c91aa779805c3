// Every log target the program's events carry, named in one place: the modules log under
// these, and PORVALE_LOG takes a target only when it names one of them or a module path
// above one ("transfer_engine" for both of the engine's).
#pragma once

#include <string_view>
#include <vector>

#include "porvale/engine/log.hpp"

namespace porvale::app::logging {

inline constexpr std::string_view kAppTarget = "app_lib";  // the frame, the session, the transfers
inline constexpr std::string_view kDragOutTarget = "app_lib::dragout";
inline constexpr std::string_view kUiTarget = "ui";  // the page's own lines
inline constexpr std::string_view kLibusbTarget = "libusb";
inline constexpr std::string_view kGlibTarget = "glib";  // GLib records that name no domain

// The domains of GLib's own libraries; the `glib` target takes them in beside GLib's own
// records ("GLib", or none named).
inline constexpr std::string_view kGlibDomains[] = {"GLib-GIO", "GLib-GObject"};

// The GLib domains of the toolkit are the targets of its records, as they name them.
inline constexpr std::string_view kLogTargets[] = {
    kAppTarget, kDragOutTarget, engine::kDeviceTarget, engine::kTransferTarget, kUiTarget,
    kLibusbTarget, kGlibTarget, kGlibDomains[0], kGlibDomains[1], "Gtk", "Gdk",
};

// Whether two targets are one, letter case aside.
[[nodiscard]] bool same_target(std::string_view a, std::string_view b);
// Whether a directive's target covers an event's, letter case aside: the same target, one
// below it at a "::" ("transfer_engine" covers "transfer_engine::device", "Gdk" does not
// cover "GdkPixbuf"), or one of GLib's domains under `glib`.
[[nodiscard]] bool target_covers(std::string_view directive_target, std::string_view event_target);
// Whether `target` is one of kLogTargets or a module path above one ("transfer_engine"),
// letter case aside.
[[nodiscard]] bool is_log_target(std::string_view target);
// Every target a directive may name: kLogTargets, each module path above one just before it.
[[nodiscard]] std::vector<std::string_view> directive_targets();

}  // namespace porvale::app::logging

// The page events and the one way every part of the program emits them: a fixed name,
// a JSON payload, sent to every web view; a failure is dropped, never reported back.
#pragma once

#include <string_view>

#include "frame/application.hpp"

namespace porvale::app::frame::events {

inline constexpr std::string_view kWalkChunk = "walk:chunk";
inline constexpr std::string_view kTransferProgress = "transfer:progress";
inline constexpr std::string_view kTransferFile = "transfer:file";
inline constexpr std::string_view kTransferFolderFailed = "transfer:folder-failed";
inline constexpr std::string_view kTransferDraggedFile = "transfer:dragged-file";
inline constexpr std::string_view kDeviceConnected = "device:connected";
inline constexpr std::string_view kDeviceDisconnected = "device:disconnected";
inline constexpr std::string_view kDeviceTaken = "device:taken";
inline constexpr std::string_view kDeviceUnreachable = "device:unreachable";
inline constexpr std::string_view kLogLine = "log:line";
inline constexpr std::string_view kLogShow = "log:show";
inline constexpr std::string_view kSidebarToggle = "sidebar:toggle";
inline constexpr std::string_view kOptionsVerifyChecksum = "options:verify-checksum";
inline constexpr std::string_view kOptionsShowHidden = "options:show-hidden";

// Emits and forgets: the emitter never waits for the page and never sees a failure.
inline void emit(const AppHandle& app, std::string_view event, const shell::Json& payload) {
  (void)app.emit(event, payload);
}

}  // namespace porvale::app::frame::events

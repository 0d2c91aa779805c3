// The native dialog service the page calls beside the program's own commands:
//   "plugin:dialog|open"    {title?, defaultPath?, directory?, multiple?, filters?: [{name, extensions}]}
//                            -> null (cancelled), a path, or a list of paths when `multiple`
//   "plugin:dialog|save"    {title?, defaultPath?, filters?} -> null or a path
//   "plugin:dialog|message" {title?, message, kind?: "info"|"warning"|"error", okLabel?} -> null
//   "plugin:dialog|ask"     {title?, message, kind?, yesLabel?, noLabel?} -> true for yes
// Each runs the shell's dialog on the main thread and answers when the user has chosen.
#pragma once

#include <string_view>

#include "frame/application.hpp"

namespace porvale::app::frame {

inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";
inline constexpr std::string_view kDialogSave = "plugin:dialog|save";
inline constexpr std::string_view kDialogMessage = "plugin:dialog|message";
inline constexpr std::string_view kDialogAsk = "plugin:dialog|ask";

// The plugin `run` registers first; takes the four dialog calls.
bool dialog_service(shell::PageCall& call, const AppHandle& app);

}  // namespace porvale::app::frame

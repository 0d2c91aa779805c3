// The transfers' command handlers, run once the dispatcher has read a call's injected
// values and arguments; each returns the command's JSON result or the text that rejects
// the call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/application.hpp"
#include "frame/later_reply.hpp"
#include "frame/managed_state.hpp"
#include "session/commands.hpp"
#include "transfers/running/active_transfers.hpp"

namespace porvale::app::transfers {

using Active = std::shared_ptr<ActiveTransfers>;

// Transfers. `args` is the page's record as sent (an object or an array); the handler
// reads it with its record reader and answers the reader's complaint as
// invalid_args_text("args", <command>, complaint).
shell::CommandResult download(const frame::AppHandle& app, session::Slot state, const shell::Json& args, Active active);
shell::CommandResult download_folder(const frame::AppHandle& app, session::Slot state, const shell::Json& args, Active active);
shell::CommandResult upload(const frame::AppHandle& app, session::Slot state, const shell::Json& args, Active active);
shell::CommandResult upload_folder(const frame::AppHandle& app, session::Slot state, const shell::Json& args, Active active);
shell::CommandResult local_dirs(std::vector<std::string> paths);
// Posts the question to the main thread and returns at once: the alert's choice, or its
// failure, answers through `reply`.
void ask_three(const frame::AppHandle& app, shell::ThreeButtonOptions question, frame::LaterReply reply);
shell::CommandResult reveal_in_finder(const frame::AppHandle& app, std::string path);
// Runs in the dispatcher; `objects` is the page's list as sent (each a DragObject record).
shell::CommandResult start_drag_out(const frame::AppHandle& app, const shell::Json& objects, std::shared_ptr<frame::SessionEpoch> epoch);

}  // namespace porvale::app::transfers

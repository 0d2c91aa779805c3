// What a part of the program above the frame (the device session, the transfers) plugs
// into it at start: its managed values, its commands, the watchers the setup step starts,
// and its steps at exit. The programs hand the frame their parts in Platform::subsystems.
#pragma once

#include <functional>
#include <stop_token>
#include <vector>

#include "frame/application.hpp"
#include "frame/dispatcher.hpp"

namespace porvale::app::frame {

struct Subsystem {
  // Registers the part's managed values (in its fixed order).
  std::function<void(Application&)> manage;
  std::vector<Command> commands;
  // Long-lived tasks the setup step starts; each returns when `stop` is requested.
  std::vector<std::function<void(AppHandle, std::stop_token)>> watchers;
  // At exit: steps run before the running work is waited for, and after it has ended.
  std::vector<std::function<void(const AppHandle&)>> before_work_ends;
  std::vector<std::function<void(const AppHandle&)>> after_work_ends;
};

// Sets the application's dispatcher to the frame's own commands and those of `parts`.
void register_commands(Application& app, const std::vector<Subsystem>& parts);

}  // namespace porvale::app::frame

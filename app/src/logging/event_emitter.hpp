// Where the log sink sends its "log:line" events: the app frame adapts the window shell
// (or a test shell) to this.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace porvale::app::logging {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Sends one named event with its payload to the page; false when it could not be sent.
  virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace porvale::app::logging

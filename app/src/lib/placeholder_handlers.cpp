// Stand-ins for the handlers whose modules are not built yet: each answers
// "not available yet". A module that builds a handler removes its stand-in here.
#include "lib/handlers.hpp"

namespace porvale::app {

namespace {
CommandResult not_yet() { return tl::unexpected(std::string(kNotAvailableYet)); }
}  // namespace

CommandResult start_drag_out(const AppHandle&, const Json&, std::shared_ptr<SessionEpoch>) { return not_yet(); }

}  // namespace porvale::app

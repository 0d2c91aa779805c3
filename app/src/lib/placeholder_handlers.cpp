// Stand-ins for the handlers whose modules are not built yet: each answers
// "not available yet". A module that builds a handler removes its stand-in here.
#include "lib/handlers.hpp"

namespace porvale::app {

namespace {
[[maybe_unused]] CommandResult not_yet() { return tl::unexpected(std::string(kNotAvailableYet)); }
}  // namespace


}  // namespace porvale::app

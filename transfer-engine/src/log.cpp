/*
 * Gives every caller the same logger object, built on first use.
 */
#include "porvale/engine/log.hpp"

namespace porvale::engine {

Logger& null_logger() {
  static NullLogger logger;  // stateless
  return logger;
}

}  // namespace porvale::engine

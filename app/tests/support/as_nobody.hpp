// Tests that need a folder's permissions to hold for the process: root passes them all.
#pragma once

#include <cstdlib>

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace porvale::app::testing {

inline constexpr uid_t kNobody = 65534;

// Runs as another user from here to the end of the scope when the test runs as root, so
// that folder permissions hold for it; a no-op otherwise.
class AsNobodyWhenRoot {
 public:
  AsNobodyWhenRoot() : was_root_(::geteuid() == 0) {
    if (!was_root_) return;
    if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) ADD_FAILURE() << "could not switch to nobody";
  }
  ~AsNobodyWhenRoot() {
    if (!was_root_) return;
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();  // the rest of the run needs root back
  }
  AsNobodyWhenRoot(const AsNobodyWhenRoot&) = delete;
  AsNobodyWhenRoot& operator=(const AsNobodyWhenRoot&) = delete;

 private:
  bool was_root_;
};

}  // namespace porvale::app::testing

// As root, permission bits stop neither a read nor a write; a file-system user id without
// privileges makes them hold for this thread only, for as long as the value lives.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace porvale::testing {

class Unprivileged {
 public:
  Unprivileged() : was_root_(::geteuid() == 0) {
    if (was_root_) ::setfsuid(65534);
  }
  ~Unprivileged() {
    if (was_root_) ::setfsuid(0);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool was_root_;
};

}  // namespace porvale::testing

// A tiny check list for the programs run inside the USB guest: each check prints one
// line ("ok - what" or "FAIL - what: detail") and the program's exit status says whether
// every check passed. The guest has no test framework; the host-side runner reads the
// status and the log.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace usbvm {

class Checks {
 public:
  // Records one check; returns `good` so a caller can stop where later checks depend on it.
  bool check(bool good, std::string_view what, std::string_view detail = {}) {
    if (good) {
      std::printf("ok - %.*s\n", static_cast<int>(what.size()), what.data());
    } else {
      ++failed_;
      std::printf("FAIL - %.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()),
                  detail.data());
    }
    std::fflush(stdout);
    return good;
  }
  // An item the program cannot test yet, said so in the log.
  void skip(std::string_view what, std::string_view why) {
    std::printf("skip - %.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(why.size()),
                why.data());
    std::fflush(stdout);
  }
  void note(const std::string& text) {
    std::printf("# %s\n", text.c_str());
    std::fflush(stdout);
  }
  [[nodiscard]] int exit_status() const {
    std::printf("%d check(s) failed\n", failed_);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  int failed_ = 0;
};

}  // namespace usbvm

// Another program that exchanges two names of a folder (renameat2 with RENAME_EXCHANGE)
// over and over while the code under test works there, for removals that must never
// take the file that stands under a name for a moment.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace porvale::testing {

class NameSwapper {
 public:
  NameSwapper(const std::filesystem::path& folder, std::string a, std::string b)
      : dir_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        thread_([this, a = std::move(a), b = std::move(b)](std::stop_token stop) {
          while (!stop.stop_requested()) {
            if (::renameat2(dir_, a.c_str(), dir_, b.c_str(), RENAME_EXCHANGE) == 0) swaps_.fetch_add(1);
          }
        }) {}
  ~NameSwapper() {
    stop();
    ::close(dir_);
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  // Waits until the names have been exchanged at least `n` times.
  void wait_for_swaps(std::uint64_t n) const {
    while (swaps_.load() < n) std::this_thread::yield();
  }
  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  int dir_;
  std::atomic<std::uint64_t> swaps_{0};
  std::jthread thread_;
};

}  // namespace porvale::testing

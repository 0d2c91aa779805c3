// The leftover of a download that was killed: another process starts a download into a
// folder, its Device read hangs, and it is killed (SIGKILL) while its scratch file is there,
// made, marked and locked exactly as a real run makes it; the lock dies with the process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "porvale/engine/download.hpp"
#include "porvale/engine/scratch.hpp"
#include "porvale/testing/local_files.hpp"
#include "porvale/testing/sim_device.hpp"

namespace porvale::engine::testing {

// The name of a scratch file of `target` in `folder`.
inline std::optional<std::string> scratch_of(const std::filesystem::path& folder, const std::string& target) {
  for (const auto& name : porvale::testing::names_in(folder))
    if (is_local_scratch_of(name, target)) return name;
  return std::nullopt;
}

// Leaves in `folder` the scratch file of a download of `target` that was killed while it
// waited for the Device; its name, or none when the download never made it (within 30 s).
// The download runs in a folder of its own, which its sweep finds empty (it would take
// the leftovers made before), and its file is then moved beside them under its name.
inline std::optional<std::string> killed_download_leftover(const std::filesystem::path& folder,
                                                           const std::string& target) {
  const std::filesystem::path own = folder / ("killed-" + scratch_token());
  std::filesystem::create_directory(own);
  int stalled[2];
  if (::pipe2(stalled, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(stalled[0]);
    porvale::testing::SimDevice device;
    const auto handle = device.add_file(target, "bytes that never arrive");
    (void)device.port->add_fault({{"fault", "hang"}, {"op", "read_whole"}});
    // Says when the download waits in the Device's read: its file is made by then.
    std::thread([&device, fd = stalled[1]] {
      if (device.port->wait_for_stalled(1, std::chrono::seconds(30))) (void)!::write(fd, "s", 1);
    }).detach();
    auto opened = Device::open(device.env());
    if (opened)
      (void)download_to(*opened, device.storage, handle, own / target, LocalTarget::FreshName, false, std::nullopt,
                        1);
    ::_exit(1);  // only when the download did not hang
  }
  ::close(stalled[1]);
  pollfd waiting{stalled[0], POLLIN, 0};
  char said = 0;
  const bool hung = ::poll(&waiting, 1, 30'000) == 1 && ::read(stalled[0], &said, 1) == 1;
  ::close(stalled[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const std::optional<std::string> made = hung ? scratch_of(own, target) : std::nullopt;
  std::error_code ec;
  if (made) std::filesystem::rename(own / *made, folder / *made, ec);
  std::filesystem::remove_all(own, ec);
  return made;
}

}  // namespace porvale::engine::testing

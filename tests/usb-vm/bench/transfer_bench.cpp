// The engine's transfers through LibmtpPort, for the benchmark beside mtp-sendfile and
// mtp-getfile (guest/bench.sh times each program's whole run and prints the ratios).
//   usbvm_transfer_bench upload FILE               puts FILE into the storage root
//   usbvm_transfer_bench download NAME OUT         copies the root's NAME to OUT (the engine's download)
//   usbvm_transfer_bench port-stream NAME OUT      the port's whole read straight to OUT, no engine
//   usbvm_transfer_bench port-windows NAME OUT MIB [copied]
//                                                  the port's partial reads of MIB MiB to OUT, no engine:
//                                                  each window as the library handed it over, or
//                                                  copied into one buffer of ours first
//   usbvm_transfer_bench delete NAME               removes the root's NAME
// Each prints the transfer's own time besides, and the CPU time and page faults of its
// run. The two port modes show what the library costs by itself, one stream against one
// request per window.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_common.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/upload.hpp"

namespace engine = porvale::engine;
namespace mtp = porvale::mtp;

namespace {

double cpu_seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::string port_stream(engine::Device& device, std::uint32_t handle, const char* out) {
  const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return "cannot create the output";
  bool written = true;
  auto read = device.core().run([&](mtp::Session& s) {
    return s.read_whole(handle, [&](std::span<const std::uint8_t> chunk) { return written = write_all(fd, chunk); });
  });
  ::close(fd);
  if (!written) return "writing the output failed";
  return read ? "" : read.error().text();
}

std::string port_windows(engine::Device& device, std::uint32_t handle, std::uint64_t size, std::uint32_t window,
                         bool copied, const char* out) {
  const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return "cannot create the output";
  std::string error;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(std::min<std::uint64_t>(window, size));
  for (std::uint64_t at = 0; at < size && error.empty();) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(window, size - at));
    const std::span<std::uint8_t> into(buffer.get(), want);
    // Copied: the interface's own read_window, which reads into our buffer.
    auto w = device.core().run([&](mtp::Session& s) {
      return copied ? s.mtp::Session::read_window(handle, at, into) : s.read_window(handle, at, into);
    });
    if (!w) {
      error = w.error().text();
    } else if (w->bytes().empty()) {
      error = "an empty window";
    } else if (!write_all(fd, w->bytes())) {
      error = "writing the output failed";
    } else {
      at += w->bytes().size();
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s upload FILE | download NAME OUT | port-stream NAME OUT | port-windows NAME OUT MIB [copied] | "
                 "delete NAME\n",
                 argv[0]);
    return 2;
  }
  auto opened = engine::Device::open(usbvm::libmtp_env());
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().display().c_str());
    return 1;
  }
  auto storages = opened->storages();
  if (!storages || storages->empty()) return 1;
  const std::uint64_t sid = storages->front().id;
  const std::string mode = argv[1];
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (mode == "upload") {
    auto up = engine::upload_file(*opened, sid, std::nullopt, argv[2], false, std::nullopt, 1);
    if (!up) error = up.error().display();
  } else {
    auto entry = usbvm::find_entry(*opened, sid, std::nullopt, argv[2]);
    const auto handle = entry ? static_cast<std::uint32_t>(entry->handle) : 0u;
    if (!entry) {
      error = "no such Object";
    } else if (mode == "download" && argc > 3) {
      auto down = engine::download_file(*opened, sid, entry->handle, argv[3], std::nullopt, 2);
      if (!down) error = down.error().display();
    } else if (mode == "port-stream" && argc > 3) {
      error = port_stream(*opened, handle, argv[3]);
    } else if (mode == "port-windows" && argc > 4) {
      const auto mib = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
      error = mib == 0 ? "a window of 0 MiB" : port_windows(*opened, handle, entry->size, mib << 20,
                                                  argc > 5 && std::string(argv[5]) == "copied", argv[3]);
    } else if (mode == "delete") {
      auto gone = opened->core().run([&](mtp::Session& s) { return s.delete_object(handle); });
      if (!gone) error = gone.error().text();
    } else {
      error = "unknown mode or missing argument";
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)engine::Device::close(std::move(*opened));
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", mode.c_str(), error.c_str());
    return 1;
  }
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  std::printf("engine %s: %.2f s in the transfer; %.2f s user, %.2f s system, %ld page faults in the run\n",
              mode.c_str(), seconds, cpu_seconds(used.ru_utime), cpu_seconds(used.ru_stime), used.ru_minflt);
  return 0;
}

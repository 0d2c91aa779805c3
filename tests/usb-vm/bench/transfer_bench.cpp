// The engine's transfers through LibmtpPort, for the benchmark beside mtp-sendfile and
// mtp-getfile (guest/bench.sh times each program's whole run and prints the ratios).
//   usbvm_transfer_bench upload FILE        puts FILE into the storage root
//   usbvm_transfer_bench download NAME OUT  copies the root's NAME to OUT (windowed)
//   usbvm_transfer_bench delete NAME        removes the root's NAME
// Each prints the transfer's own time besides.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_common.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/upload.hpp"

namespace engine = porvale::engine;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s upload FILE | download NAME OUT | delete NAME\n", argv[0]);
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
    if (!entry) {
      error = "no such Object";
    } else if (mode == "download" && argc > 3) {
      auto down = engine::download_file(*opened, sid, entry->handle, argv[3], std::nullopt, 2);
      if (!down) error = down.error().display();
    } else if (mode == "delete") {
      auto gone = opened->core().run(
          [&](porvale::mtp::Session& s) { return s.delete_object(static_cast<std::uint32_t>(entry->handle)); });
      if (!gone) error = gone.error().text();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)engine::Device::close(std::move(*opened));
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", mode.c_str(), error.c_str());
    return 1;
  }
  std::printf("engine %s: %.2f s in the transfer\n", mode.c_str(), seconds);
  return 0;
}

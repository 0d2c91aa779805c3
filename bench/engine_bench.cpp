// Engine benchmark: a 1 GiB download and upload through the simulated device (no
// latency), each timed beside a plain file copy of the same bytes in the same run, and the
// SHA-256 of the local file timed beside `openssl dgst -sha256`. Prints each ratio
// (engine / reference) and the peak memory each transfer added. Not run by the tests.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "porvale/engine/device.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/verify.hpp"
#include "porvale/sim/sim_port.hpp"

namespace {

namespace fs = std::filesystem;
using namespace porvale;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSize = 1ull << 30;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// kB of a line of /proc/self/status ("VmHWM", "VmRSS").
long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

// Resets the peak to the current resident size, so the next VmHWM is this step's peak.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A plain copy through an 8 MiB buffer, as a file copy tool does it.
void plain_copy(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(8u << 20);
  for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;) {
    for (ssize_t done = 0; done < n;) done += ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
  }
  ::close(in);
  ::close(out);
}

// The local file fed to the port directly: what the simulated device's upload costs by itself.
class FileSource final : public mtp::ByteSource {
 public:
  explicit FileSource(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY)) {}
  ~FileSource() override { ::close(fd_); }
  mtp::MtpResult<std::size_t> read(std::span<std::uint8_t> into) override {
    const ssize_t n = ::read(fd_, into.data(), into.size());
    return static_cast<std::size_t>(n < 0 ? 0 : n);
  }

 private:
  int fd_;
};

struct Step {
  double seconds;
  long peak_kb;  // resident memory the step added at its peak
};

template <class F>
Step measure(F&& f) {
  ::sync();  // the previous step's dirty pages are not this step's cost
  reset_peak();
  const long before = status_kb("VmRSS");
  const auto start = Clock::now();
  f();
  const double s = seconds_since(start);
  return {s, status_kb("VmHWM") - before};
}

void report(const char* what, const Step& engine, const Step& reference, const char* ref_name) {
  fmt::print("{:<9} engine {:6.3f} s ({:5.0f} MiB/s, peak +{:4} MiB)   {:<17} {:6.3f} s (peak +{:4} MiB)   ratio {:.3f}\n",
             what, engine.seconds, kSize / 1048576.0 / engine.seconds, engine.peak_kb / 1024, ref_name,
             reference.seconds, reference.peak_kb / 1024, engine.seconds / reference.seconds);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("porvale-engine-bench-{}", ::getpid());
  fs::create_directories(dir);

  auto port = std::make_shared<sim::SimPort>(engine::system_clock());
  const auto storage = *port->add_storage({0, "Internal storage", 64ull << 30, 0});
  const auto object = *port->add_file(storage, std::nullopt, "big.bin", sim::seeded_content(1, kSize));
  auto device = engine::Device::open(engine::Env{port, engine::system_clock(), nullptr});
  if (!device) {
    fmt::print(stderr, "open failed: {}\n", device.error().display());
    return 1;
  }

  // Download, then a plain copy of the downloaded bytes.
  const fs::path downloaded = dir / "downloaded.bin";
  const Step down = measure([&] {
    auto r = engine::download_file(*device, storage, object, downloaded, std::nullopt, 1);
    if (!r) fmt::print(stderr, "download failed: {}\n", r.error().display());
  });
  const Step down_ref = measure([&] { plain_copy(downloaded, dir / "copy1.bin"); });
  report("download", down, down_ref, "plain copy");
  // The same windows read straight from the port into a file, without the engine.
  const Step down_port = measure([&] {
    const int out = ::open((dir / "raw.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::uint64_t at = 0; at < kSize; at += 8u << 20) {
      auto w = device->core().run([&](mtp::Session& s) { return s.read_partial(object, at, 8u << 20); });
      if (!w || ::write(out, w->data(), w->size()) < 0) break;
    }
    ::close(out);
  });
  fs::remove(dir / "raw.bin");
  report("download", down, down_port, "bare port read");

  // Upload of the same file, then a plain copy of it again.
  const Step up = measure([&] {
    auto r = engine::upload_file(*device, storage, std::nullopt, downloaded, false, std::nullopt, 2);
    if (!r) fmt::print(stderr, "upload failed: {}\n", r.error().display());
  });
  fs::remove(dir / "copy1.bin");
  const Step up_ref = measure([&] { plain_copy(downloaded, dir / "copy2.bin"); });
  report("upload", up, up_ref, "plain copy");
  // The same upload straight into the port, without the engine.
  const Step up_port = measure([&] {
    FileSource source(downloaded);
    auto r = device->core().run([&](mtp::Session& s) {
      return s.send_object(storage, std::nullopt, {"raw.bin", kSize, mtp::kFormatUndefined}, source, {});
    });
    if (!r) fmt::print(stderr, "raw upload failed: {}\n", r.error().error.text());
  });
  report("upload", up, up_port, "bare port upload");

  // SHA-256 of the local file beside openssl.
  const Step hash = measure([&] {
    auto r = engine::hash_local_file(downloaded);
    if (!r) fmt::print(stderr, "hash failed: {}\n", r.error().display());
  });
  const std::string cmd = fmt::format("openssl dgst -sha256 '{}' > /dev/null", downloaded.string());
  const Step hash_ref = measure([&] {
    if (std::system(cmd.c_str()) != 0) fmt::print(stderr, "openssl failed\n");
  });
  report("sha256", hash, hash_ref, "openssl dgst");
  fmt::print("(the upload's time and peak are the simulated device's: it keeps the received GiB in a growing\n"
             " vector; the bare port upload line shows the engine's own share)\n");

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

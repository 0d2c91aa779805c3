// Engine benchmark: a download and an upload through the simulated device (no latency),
// each beside a reference doing the same bytes' work in the same run: a plain copy ending in
// fsync (the engine makes its files durable too), the bare port without the engine, and the
// SHA-256 of the local file beside `openssl dgst -sha256`. Every figure is the median of
// ROUNDS rounds; within a round the two sides of a pair alternate which goes first, and each
// side reads a source written just before it and writes a file of its own, so no side
// inherits the other's page cache. Prints each side's median time, the ratio's median and
// its spread (lowest, highest), and the highest peak memory each side added. Not run by the
// tests. Files go to PORVALE_BENCH_DIR, else /dev/shm.   Usage: engine_bench [MIB (512)] [ROUNDS (5)]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "porvale/engine/device.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/verify.hpp"
#include "porvale/sim/sim_port.hpp"

#include "bench_args.hpp"

namespace {

namespace fs = std::filesystem;
using namespace porvale;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWindow = 8u << 20;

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

bool write_all(int fd, const char* data, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(fd, data + done, n - done);
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// A plain copy through an 8 MiB buffer ending in fsync, as a careful copy tool does it.
void plain_copy(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(kWindow);
  for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;) {
    if (!write_all(out, buf.data(), static_cast<std::size_t>(n))) break;
  }
  ::fsync(out);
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

Step measure(const std::function<void()>& f) {
  ::sync();  // the previous step's dirty pages are not this step's cost
  reset_peak();
  const long before = status_kb("VmRSS");
  const auto start = Clock::now();
  f();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  return {s, status_kb("VmHWM") - before};
}

// One side of a pair: prepares (untimed) and then runs (timed) with its own file names.
struct Side {
  std::string name;
  std::function<void(const fs::path& dir)> prepare;
  std::function<void(const fs::path& dir)> run;
};

struct Pair {
  std::string what;
  Side engine;
  Side reference;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const Pair& p, const std::vector<Step>& engine, const std::vector<Step>& reference, std::uint64_t size) {
  std::vector<double> e, r, ratio;
  long e_peak = 0, r_peak = 0;
  for (std::size_t i = 0; i < engine.size(); ++i) {
    e.push_back(engine[i].seconds);
    r.push_back(reference[i].seconds);
    ratio.push_back(engine[i].seconds / reference[i].seconds);
    e_peak = std::max(e_peak, engine[i].peak_kb);
    r_peak = std::max(r_peak, reference[i].peak_kb);
  }
  const double m = median(ratio);
  const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
  fmt::print("{:<8} engine {:6.3f} s ({:5.0f} MiB/s, peak +{:4} MiB)  {:<22} {:6.3f} s (peak +{:4} MiB)\n", p.what,
             median(e), size / 1048576.0 / median(e), e_peak / 1024, p.reference.name, median(r), r_peak / 1024);
  fmt::print("{:<8}   ratio median {:.3f}, lowest {:.3f}, highest {:.3f}, spread {:.1f} %  (",
             "", m, *lo, *hi, 100 * (*hi - *lo) / m);
  for (std::size_t i = 0; i < ratio.size(); ++i) fmt::print("{}{:.3f}", i ? " " : "", ratio[i]);
  fmt::print(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 512;
  std::uint64_t rounds_asked = 5;
  namespace args = porvale::bench;
  if (auto stop = args::read_args(argc, argv,
                                  {args::count_arg("MIB", mib, 1, 16384), args::count_arg("ROUNDS", rounds_asked, 1, 1000)},
                                  "a file of MIB (512) MiB downloaded and uploaded, each figure the median of "
                                  "ROUNDS (5) rounds"))
    return *stop;
  const std::uint64_t size = mib << 20;
  const int rounds = static_cast<int>(rounds_asked);
  // Memory-backed by default: a shared disk's writeback would swamp a 5 % difference.
  const char* base = std::getenv("PORVALE_BENCH_DIR");
  const fs::path root = base ? fs::path(base) : fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = root / fmt::format("porvale-engine-bench-{}", ::getpid());
  fs::create_directories(dir);

  auto port = std::make_shared<sim::SimPort>(engine::system_clock());
  const auto storage = *port->add_storage({0, "Internal storage", 64ull << 30, 0});
  const auto object = *port->add_file(storage, std::nullopt, "big.bin", sim::seeded_content(1, size));
  auto device = engine::Device::open(engine::Env{port, engine::system_clock(), nullptr});
  if (!device) {
    fmt::print(stderr, "open failed: {}\n", device.error().display());
    return 1;
  }
  // The bytes every local source is copied from (a fresh copy before each side).
  const fs::path master = dir / "master.bin";
  if (auto r = engine::download_file(*device, storage, object, master, std::nullopt, 1); !r) {
    fmt::print(stderr, "download failed: {}\n", r.error().display());
    return 1;
  }
  const auto fresh_source = [&](const fs::path& d) { plain_copy(master, d / "source.bin"); };
  const auto drop_upload = [&](const std::string& name) {
    if (auto o = port->find(storage, name)) {
      (void)device->core().run([&](mtp::Session& s) { return s.delete_object(o->handle); });
    }
  };

  const std::vector<Pair> pairs = {
      {"download",
       {"engine", {},
        [&](const fs::path& d) {
          auto r = engine::download_file(*device, storage, object, d / "out.bin", std::nullopt, 2);
          if (!r) fmt::print(stderr, "download failed: {}\n", r.error().display());
        }},
       {"plain copy + fsync", fresh_source, [&](const fs::path& d) { plain_copy(d / "source.bin", d / "out.bin"); }}},
      {"download",
       {"engine", {},
        [&](const fs::path& d) {
          auto r = engine::download_file(*device, storage, object, d / "out.bin", std::nullopt, 3);
          if (!r) fmt::print(stderr, "download failed: {}\n", r.error().display());
        }},
       {"bare port read + fsync", {},
        [&](const fs::path& d) {
          // The engine's windows read straight from the port into a file.
          const int out = ::open((d / "out.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          std::vector<std::uint8_t> buffer(kWindow);
          for (std::uint64_t at = 0; at < size;) {
            auto w = device->core().run([&](mtp::Session& s) { return s.read_partial_into(object, at, buffer); });
            if (!w || *w == 0 || !write_all(out, reinterpret_cast<const char*>(buffer.data()), *w)) break;
            at += *w;
          }
          ::fsync(out);
          ::close(out);
        }}},
      {"upload",
       {"engine", fresh_source,
        [&](const fs::path& d) {
          auto r = engine::upload_file(*device, storage, std::nullopt, d / "source.bin", false, std::nullopt, 4);
          if (!r) fmt::print(stderr, "upload failed: {}\n", r.error().display());
        }},
       {"plain copy + fsync", fresh_source, [&](const fs::path& d) { plain_copy(d / "source.bin", d / "out.bin"); }}},
      {"upload",
       {"engine", fresh_source,
        [&](const fs::path& d) {
          auto r = engine::upload_file(*device, storage, std::nullopt, d / "source.bin", false, std::nullopt, 5);
          if (!r) fmt::print(stderr, "upload failed: {}\n", r.error().display());
        }},
       {"bare port upload", fresh_source,
        [&](const fs::path& d) {
          FileSource source(d / "source.bin");
          auto r = device->core().run([&](mtp::Session& s) {
            return s.send_object(storage, std::nullopt, {"source.bin", size, mtp::kFormatUndefined}, source, {});
          });
          if (!r) fmt::print(stderr, "raw upload failed: {}\n", r.error().error.text());
        }}},
      {"sha256",
       {"engine", fresh_source,
        [&](const fs::path& d) {
          auto r = engine::hash_local_file(d / "source.bin");
          if (!r) fmt::print(stderr, "hash failed: {}\n", r.error().display());
        }},
       {"openssl dgst", fresh_source,
        [&](const fs::path& d) {
          const std::string cmd = fmt::format("openssl dgst -sha256 '{}' > /dev/null", (d / "source.bin").string());
          if (std::system(cmd.c_str()) != 0) fmt::print(stderr, "openssl failed\n");
        }}},
  };

  fmt::print("{} MiB in {}, {} rounds, median of each; the sides alternate which goes first\n", size >> 20,
             root.string(), rounds);
  for (const Pair& p : pairs) {
    std::vector<Step> engine_steps, reference_steps;
    for (int round = 0; round < rounds; ++round) {
      const bool engine_first = round % 2 == 0;
      for (int turn = 0; turn < 2; ++turn) {
        const bool is_engine = (turn == 0) == engine_first;
        const Side& side = is_engine ? p.engine : p.reference;
        const fs::path d = dir / fmt::format("{}-{}", round, is_engine ? "engine" : "reference");
        fs::create_directories(d);
        if (side.prepare) side.prepare(d);
        const Step s = measure([&] { side.run(d); });
        (is_engine ? engine_steps : reference_steps).push_back(s);
        drop_upload("source.bin");
        fs::remove_all(d);
      }
    }
    report(p, engine_steps, reference_steps, size);
  }
  fmt::print("(the upload's time and peak are the simulated device's: it keeps the received bytes in a growing\n"
             " vector; the bare port upload line shows the engine's own share)\n");

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

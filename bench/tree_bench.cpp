// Folder-tree benchmark: the native cost of tree downloads through the simulated device (no
// latency), the engine's own work with the device taking no time. Prints, for each run, the
// wall time, the CPU time the process spent (user + system) and that CPU per file:
//   - a wide tree of FILES small files (100 files a folder);
//   - a chain of DEPTH folders one inside the other, a file in each, downloaded, and the
//     same chain uploaded, whose cost has always grown with the depth alone.
// Not run by the tests. Files go to PORVALE_BENCH_DIR, else /dev/shm.
// Usage: tree_bench [FILES (5000)] [DEPTH (1600)]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "porvale/engine/device.hpp"
#include "porvale/engine/download_tree.hpp"
#include "porvale/engine/upload_tree.hpp"
#include "porvale/sim/sim_port.hpp"
#include "bench_args.hpp"
#include "process_cpu.hpp"

namespace {

namespace fs = std::filesystem;
using namespace porvale;
using WallClock = std::chrono::steady_clock;

constexpr int kFilesPerFolder = 100;
constexpr std::uint64_t kFileBytes = 1024;

// Runs `step` once and prints its wall and CPU time; false when it failed.
bool measure(const std::string& label, std::uint64_t files,
             const std::function<engine::TreeOutcome()>& step) {
  const double cpu0 = bench::process_cpu_seconds();
  const auto wall0 = WallClock::now();
  auto r = step();
  const double wall = std::chrono::duration<double>(WallClock::now() - wall0).count();
  const double cpu = bench::process_cpu_seconds() - cpu0;
  if (!r) {
    fmt::print(stderr, "{} failed: {}\n", label, r.error().error.display());
    return false;
  }
  if (r->files != files) {
    fmt::print(stderr, "{}: {} files instead of {}\n", label, r->files, files);
    return false;
  }
  fmt::print("{:<34} {:>6} files  wall {:8.3f} s  cpu {:8.3f} s  cpu/file {:8.1f} us\n", label, r->files, wall, cpu,
             cpu * 1e6 / static_cast<double>(files));
  return true;
}

// The name of the folder at `level` of a chain: five characters, so that past about 680
// levels the chain's relative path no longer fits in PATH_MAX.
std::string level_name(int level) { return fmt::format("d{:04}", level % 10000); }

// A chain of `depth` local folders, a small file in each, below `top`.
bool make_local_chain(const fs::path& top, int depth) {
  fs::create_directories(top);
  int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && dir >= 0; ++i) {
    const int file = ::openat(dir, "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, "x", 1) != 1) return false;
    ::close(file);
    if (::mkdirat(dir, level_name(i).c_str(), 0755) != 0) return false;
    const int next = ::openat(dir, level_name(i).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  if (dir < 0) return false;
  ::close(dir);
  return true;
}

// Removes a tree too deep for a path: fs::remove_all walks it by descriptors.
void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t files = 5000;
  std::uint64_t depth_asked = 1600;
  namespace args = porvale::bench;
  if (auto stop = args::read_args(argc, argv,
                                  {args::count_arg("FILES", files, 1, 1'000'000),
                                   args::count_arg("DEPTH", depth_asked, 1, 10'000)},
                                  "a wide tree of FILES (5000) small files, and a chain of DEPTH (1600) folders "
                                  "down and up"))
    return *stop;
  const int depth = static_cast<int>(depth_asked);
  const char* base = std::getenv("PORVALE_BENCH_DIR");
  const fs::path root = base ? fs::path(base) : fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = root / fmt::format("porvale-tree-bench-{}", ::getpid());
  fs::create_directories(dir);

  auto port = std::make_shared<sim::SimPort>(engine::system_clock());
  const auto storage = *port->add_storage({0, "Internal storage", 64ull << 30, 0});
  const auto wide = *port->add_folder(storage, std::nullopt, "wide");
  for (std::uint64_t i = 0; i < files; ++i) {
    static std::uint32_t folder = 0;
    if (i % kFilesPerFolder == 0) folder = *port->add_folder(storage, wide, fmt::format("f{:04}", i / kFilesPerFolder));
    (void)port->add_file(storage, folder, fmt::format("file{:05}.bin", i), sim::seeded_content(i, kFileBytes));
  }
  auto chain = *port->add_folder(storage, std::nullopt, "deep");
  const auto deep = chain;
  for (int i = 0; i < depth; ++i) {
    (void)port->add_file(storage, chain, "f.txt", sim::seeded_content(static_cast<std::uint64_t>(i), 1));
    chain = *port->add_folder(storage, chain, level_name(i));
  }
  auto device = engine::Device::open(engine::Env{port, engine::system_clock(), nullptr});
  if (!device) {
    fmt::print(stderr, "open failed: {}\n", device.error().display());
    return 1;
  }

  bool ok = measure("download, wide tree", files, [&] {
    return engine::download_tree(*device, storage, wide, "wide", dir / "down", true, false, {}, {}, 1);
  });
  remove_tree(dir / "down");
  ok = ok && measure(fmt::format("download, chain of {} levels", depth), static_cast<std::uint64_t>(depth), [&] {
    return engine::download_tree(*device, storage, deep, "deep", dir / "down", true, false, {}, {}, 1);
  });
  remove_tree(dir / "down");
  ok = ok && make_local_chain(dir / "up" / "chain", depth);
  ok = ok && measure(fmt::format("upload, chain of {} levels", depth), static_cast<std::uint64_t>(depth), [&] {
    return engine::upload_tree(*device, storage, std::nullopt, dir / "up" / "chain", engine::TreeCollision::Refuse,
                               true, false, {}, {}, 1);
  });
  remove_tree(dir);
  return ok ? 0 : 1;
}

// Transfer-command benchmark: what one page command costs the native side, set beside the
// folder command over the same files. The whole native side runs on the test shell with
// the simulated device (no latency) and the program's own lanes: each command is delivered
// as the page delivers it, read by the dispatcher, handed to its lane and answered. Prints, for FILES files of 2 KB:
//   - "download_folder" of one device folder, and FILES "download" calls of its files one
//     after another into one local folder (the bulk-file form the page sends for a
//     selection: no `overwrite`);
//   - "upload_folder" of one local folder, and FILES "upload" calls of its files one after
//     another into one device folder (`overwrite` false, as the page's first attempt);
// each with the wall time, the process's CPU time (every thread) and both per file, and for
// the one-by-one runs the wall time per file over their first and last fifth, which shows
// whether a command costs more the fuller its folder is, and for the uploads how many
// listings of the device each file cost. Beside them, FILES calls of a
// device-lane command that is answered at once (a "download" without its record): what
// one command costs before any work, its delivery, the hand-off to the lane and the reply.
// Not run by the tests. Local files go to PORVALE_BENCH_DIR, else /dev/shm.
// Usage: command_bench [FILES (5000)] [download|upload (both)]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "running_app.hpp"
#include "bench_args.hpp"
#include "process_cpu.hpp"

namespace {

namespace fs = std::filesystem;
using namespace porvale;
using WallClock = std::chrono::steady_clock;

constexpr std::uint64_t kFileBytes = 2048;

struct Timing {
  double wall = 0;
  double cpu = 0;
  double first_fifth = 0;  // wall seconds per file over the first fifth of the calls
  double last_fifth = 0;
};

void print(const std::string& label, std::size_t files, const Timing& t) {
  const double n = static_cast<double>(files);
  fmt::print("{:<34} {:>6} files  wall {:7.3f} s ({:6.1f} us/file)  cpu {:7.3f} s ({:6.1f} us/file)", label, files,
             t.wall, t.wall * 1e6 / n, t.cpu, t.cpu * 1e6 / n);
  if (t.first_fifth > 0) fmt::print("  first/last fifth {:6.1f}/{:6.1f} us/file", t.first_fifth * 1e6, t.last_fifth * 1e6);
  fmt::print("\n");
}

// One command; false (with a line on standard error) when it failed or did not answer.
bool call(app::testing::RunningApp& app, const std::string& name, app::shell::Json record) {
  app::shell::Json args = app::shell::Json::object();
  args["args"] = std::move(record);
  auto r = app.call(name, std::move(args));
  if (!r || !*r) {
    fmt::print(stderr, "{} failed: {}\n", name, !r ? std::string("no answer") : r->error());
    return false;
  }
  return true;
}

// Runs `one(i)` for i in [0, count) and times the whole and its first and last fifth.
bool one_by_one(std::size_t count, Timing& t, const std::function<bool(std::size_t)>& one) {
  const std::size_t fifth = std::max<std::size_t>(count / 5, 1);
  const double cpu0 = bench::process_cpu_seconds();
  const auto wall0 = WallClock::now();
  auto mark = wall0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!one(i)) return false;
    if (i + 1 == fifth) {
      t.first_fifth = std::chrono::duration<double>(WallClock::now() - wall0).count() / static_cast<double>(fifth);
    }
    if (i + 1 == count - fifth) mark = WallClock::now();
  }
  const auto end = WallClock::now();
  t.wall = std::chrono::duration<double>(end - wall0).count();
  t.cpu = bench::process_cpu_seconds() - cpu0;
  t.last_fifth = std::chrono::duration<double>(end - mark).count() / static_cast<double>(fifth);
  return true;
}

bool once(Timing& t, const std::function<bool()>& step) {
  const double cpu0 = bench::process_cpu_seconds();
  const auto wall0 = WallClock::now();
  if (!step()) return false;
  t.wall = std::chrono::duration<double>(WallClock::now() - wall0).count();
  t.cpu = bench::process_cpu_seconds() - cpu0;
  return true;
}

fs::path emptied(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t files = 5000;
  std::string only;
  namespace args = porvale::bench;
  if (auto stop = args::read_args(argc, argv,
                                  {args::count_arg("FILES", files, 1, 1'000'000),
                                   args::word_arg("download|upload", only, {"download", "upload"})},
                                  "FILES (5000) files of 2 KB, one command each beside the folder command; "
                                  "download or upload runs that half alone"))
    return *stop;
  const bool downloads = only != "upload";
  const bool uploads = only != "download";
  const char* base = std::getenv("PORVALE_BENCH_DIR");
  const fs::path root = base ? fs::path(base) : fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = root / fmt::format("porvale-command-bench-{}", ::getpid());
  fs::create_directories(dir);

  // The device lane the program runs with, not the tests' smaller one.
  app::testing::RunningAppOptions options;
  options.adjust = [](app::frame::Platform& platform) { platform.workers = app::frame::Platform{}.workers; };
  app::testing::RunningApp app(std::move(options));
  if (!app.started()) {
    fmt::print(stderr, "the native side did not start\n");
    return 1;
  }
  sim::SimPort& port = app.port();
  const std::uint32_t storage = *port.add_storage({0, "Internal storage", 64ull << 30, 60ull << 30});
  const std::uint32_t photos = *port.add_folder(storage, std::nullopt, "photos");
  std::vector<std::uint32_t> handles;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < files; ++i) {
    names.push_back(fmt::format("photo-{:05}.jpg", i));
    handles.push_back(*port.add_file(storage, photos, names.back(), sim::seeded_content(i, kFileBytes)));
  }
  const fs::path local = dir / "local";
  fs::create_directories(local);
  const std::string bytes(kFileBytes, 'x');
  for (const auto& name : names) std::ofstream(local / name, std::ios::binary) << bytes;
  if (!app.call("connect_device")) {
    fmt::print(stderr, "connect_device did not answer\n");
    return 1;
  }

  std::uint64_t transfer_id = 1;
  Timing floor, folder_down, each_down, folder_up, each_up;
  bool ok = one_by_one(files, floor, [&](std::size_t) {
    auto r = app.call("download", app::shell::Json::object());
    if (!r || *r) fmt::print(stderr, "a download without its record was not refused\n");
    return r && !*r;
  });
  ok = ok && (!downloads || once(folder_down, [&] {
    return call(app, "download_folder",
                {{"storage_id", storage}, {"object_handle", photos}, {"name", "photos"},
                 {"local_dir", emptied(dir / "down").string()}, {"transfer_id", transfer_id},
                 {"verify_checksum", false}, {"include_hidden", false}});
  }));
  const fs::path into = emptied(dir / "down");
  ok = ok && (!downloads || one_by_one(files, each_down, [&](std::size_t i) {
         return call(app, "download",
                     {{"storage_id", storage}, {"object_handle", handles[i]},
                      {"local_path", (into / names[i]).string()}, {"transfer_id", transfer_id++},
                      {"delete_source", false}, {"verify_checksum", false}});
       }));
  const std::uint32_t up_folder = *port.add_folder(storage, std::nullopt, "up-folder");
  const auto listings = [&] { return port.count_requests("list "); };
  const std::size_t listings_before_folder = listings();
  ok = ok && (!uploads || once(folder_up, [&] {
         return call(app, "upload_folder",
                     {{"storage_id", storage}, {"local_dir", local.string()}, {"parent_handle", up_folder},
                      {"transfer_id", transfer_id}, {"verify_checksum", false}, {"include_hidden", false},
                      {"collision", "Refuse"}});
       }));
  const std::size_t folder_listings = listings() - listings_before_folder;
  const std::uint32_t up_each = *port.add_folder(storage, std::nullopt, "up-each");
  const std::size_t listings_before_each = listings();
  ok = ok && (!uploads || one_by_one(files, each_up, [&](std::size_t i) {
         return call(app, "upload",
                     {{"storage_id", storage}, {"local_path", (local / names[i]).string()},
                      {"parent_handle", up_each}, {"transfer_id", transfer_id++}, {"delete_source", false},
                      {"verify_checksum", false}, {"overwrite", false}});
       }));
  const std::size_t each_listings = listings() - listings_before_each;
  if (ok) print("a command answered on its lane", files, floor);
  if (ok && downloads) {
    print("download_folder", files, folder_down);
    print("download, one command a file", files, each_down);
    fmt::print("{:<34} {:6.2f} x the folder's wall time\n", "", each_down.wall / folder_down.wall);
  }
  if (ok && uploads) {
    print("upload_folder", files, folder_up);
    print("upload, one command a file", files, each_up);
    fmt::print("{:<34} {:6.2f} x the folder's wall time\n", "", each_up.wall / folder_up.wall);
    const double n = static_cast<double>(files);
    fmt::print("{:<34} {:8.4f} listings of the device per uploaded file (upload_folder: {:.4f})\n", "",
               static_cast<double>(each_listings) / n, static_cast<double>(folder_listings) / n);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}

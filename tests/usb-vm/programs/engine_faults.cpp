// The engine on LibmtpPort when the device fails under it, one case per run (the guest
// script brings the responder back between runs):
//   unplug-download  the gadget leaves the bus in the middle of a windowed download
//   kill-upload N    umtprd is killed in the middle of the safe replace of N
//   after-kill N     after the responder came back: N is the old copy, whole; the
//                    replace run again succeeds
//   kill-plain N     umtprd is killed in the middle of the upload of N to a free name
//   after-plain N    after the responder came back: nothing is listed under N
//   held             another process holds the MTP interface: the open says so
#include <cstring>
#include <filesystem>
#include <fmt/format.h>

#include "check.hpp"
#include "engine_common.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/upload.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;
namespace engine = porvale::engine;
using usbvm::Checks;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
std::string why(const engine::EngineError& e) { return e.display(); }

struct Opened {
  engine::Device device;
  std::uint64_t sid;
};

std::optional<Opened> open_device(Checks& c, const engine::Env& env) {
  auto opened = engine::Device::open_with_retry(env);
  if (!c.check(opened.has_value(), "connect", opened ? "" : why(opened.error()))) return std::nullopt;
  auto storages = opened->storages();
  if (!c.check(storages && !storages->empty(), "storages", storages ? "none" : why(storages.error())))
    return std::nullopt;
  return Opened{std::move(*opened), storages->front().id};
}

void unplug_download(Checks& c) {
  auto dev = open_device(c, usbvm::libmtp_env());
  if (!dev) return;
  // unplug.bin (72 MiB) is put into the responder's storage before the device comes up.
  auto seeded = usbvm::find_entry(dev->device, dev->sid, std::nullopt, "unplug.bin");
  if (!c.check(seeded && seeded->size > 64 * kMiB, "unplug.bin listed, over 64 MiB", "absent")) return;
  const fs::path target_dir = "/tmp/usbvm/unplugged";
  fs::create_directories(target_dir);
  usbvm::ProgressTrigger trigger(24 * kMiB, [] { usbvm::unbind_udc(); });
  auto down = engine::download_to(dev->device, dev->sid, seeded->handle, target_dir / "unplug.bin",
                                  engine::LocalTarget::Replace, true, trigger.sender(), 2);
  trigger.join();
  c.check(trigger.fired(), "the gadget was unbound in the middle of the download", "the download ended first");
  c.check(!down && down.error().is_mtp(engine::MtpErrorKind::Disconnected), "download fails as disconnected",
          down ? "downloaded" : why(down.error()));
  std::string left;
  for (const auto& e : fs::directory_iterator(target_dir)) left += e.path().filename().string() + " ";
  c.check(left.empty(), "nothing left in the download folder (no partial file under the final name)", left);
  auto later = dev->device.storages();
  c.check(!later && later.error().is_mtp(engine::MtpErrorKind::Disconnected), "later requests fail as disconnected",
          later ? fmt::format("answered with {} storages", later->size()) : why(later.error()));
}

// The safe replace of `name` (1 MiB on the device, replaced by 48 MiB), with umtprd
// killed while the new copy travels.
void kill_upload(Checks& c, const std::string& name) {
  auto dev = open_device(c, usbvm::libmtp_env());
  if (!dev) return;
  const fs::path old_copy = fs::path("/tmp/usbvm/old") / name, new_copy = fs::path("/tmp/usbvm/new") / name;
  fs::create_directories(old_copy.parent_path());
  fs::create_directories(new_copy.parent_path());
  usbvm::write_pattern_file(old_copy, kMiB, 30);
  usbvm::write_pattern_file(new_copy, 48 * kMiB, 31);
  auto first = engine::upload_file(dev->device, dev->sid, std::nullopt, old_copy, false, std::nullopt, 3);
  if (!c.check(first.has_value(), "the copy to be replaced uploaded", first ? "" : why(first.error()))) return;
  usbvm::ProgressTrigger trigger(16 * kMiB, [] { usbvm::kill_responder(); });
  auto up = engine::upload_file(dev->device, dev->sid, std::nullopt, new_copy, true, trigger.sender(), 4);
  trigger.join();
  c.check(trigger.fired(), "umtprd was killed in the middle of the upload", "the upload ended first");
  c.check(!up && up.error().display().find("device disconnected") != std::string::npos,
          "upload fails as disconnected", up ? "uploaded" : why(up.error()));
}

// After the responder came back: the final name still holds the old copy whole, and the
// replace run again succeeds and leaves no scratch copy.
void after_kill(Checks& c, const std::string& name) {
  auto dev = open_device(c, usbvm::libmtp_env());
  if (!dev) return;
  auto walk = dev->device.walk_counted(dev->sid, std::nullopt);
  if (!c.check(walk.has_value(), "top level listed", walk ? "" : why(walk.error()))) return;
  std::string names;
  std::optional<engine::FileEntry> entry;
  for (const auto& e : walk->entries) {
    names += fmt::format("{} ({} bytes) ", e.name, e.size);
    if (e.name == name) entry = e;
  }
  c.note("top level: " + names);
  const fs::path old_copy = fs::path("/tmp/usbvm/old") / name, new_copy = fs::path("/tmp/usbvm/new") / name;
  if (!c.check(entry && entry->size == kMiB, fmt::format("{} still holds the old copy's size", name), names)) return;
  const fs::path back = "/tmp/usbvm/back.bin";
  auto down = engine::download_to(dev->device, dev->sid, entry->handle, back, engine::LocalTarget::Replace, true,
                                  std::nullopt, 5);
  c.check(down && usbvm::same_content(back, old_copy), "the Object under the final name is the old copy, whole",
          down ? "content differs" : why(down.error()));
  auto again = engine::upload_file(dev->device, dev->sid, std::nullopt, new_copy, true, std::nullopt, 6);
  c.check(again.has_value(), "the replace run again succeeds", again ? "" : why(again.error()));
  auto after = dev->device.walk_counted(dev->sid, std::nullopt);
  int named = 0, scratch = 0;
  for (const auto& e : after ? after->entries : std::vector<engine::FileEntry>{}) {
    named += e.name == name && e.size == 48 * kMiB;
    scratch += e.name.find(".pv-") != std::string::npos;
  }
  c.check(named == 1 && scratch == 0, "the new copy in place and no scratch copy left",
          fmt::format("{} new copies, {} scratch copies", named, scratch));
}

// The upload of `name` (48 MiB) to a free name, with umtprd killed while it travels.
void kill_plain(Checks& c, const std::string& name) {
  auto dev = open_device(c, usbvm::libmtp_env());
  if (!dev) return;
  const fs::path local = fs::path("/tmp/usbvm/plain") / name;
  fs::create_directories(local.parent_path());
  usbvm::write_pattern_file(local, 48 * kMiB, 32);
  usbvm::ProgressTrigger trigger(16 * kMiB, [] { usbvm::kill_responder(); });
  auto up = engine::upload_file(dev->device, dev->sid, std::nullopt, local, false, trigger.sender(), 7);
  trigger.join();
  c.check(trigger.fired(), "umtprd was killed in the middle of the upload", "the upload ended first");
  c.check(!up, "the upload fails", "uploaded");
}

// After the responder came back: no Object stands under the final name (a partial copy may
// stay only under its scratch name).
void after_plain(Checks& c, const std::string& name) {
  auto dev = open_device(c, usbvm::libmtp_env());
  if (!dev) return;
  auto walk = dev->device.walk_counted(dev->sid, std::nullopt);
  if (!c.check(walk.has_value(), "top level listed", walk ? "" : why(walk.error()))) return;
  std::string names;
  int under_name = 0;
  for (const auto& e : walk->entries) {
    names += fmt::format("{} ({} bytes) ", e.name, e.size);
    under_name += e.name == name;
  }
  c.note("top level: " + names);
  c.check(under_name == 0, fmt::format("no Object under the final name {}", name), names);
}

void held(Checks& c) {
  const engine::Env env = usbvm::libmtp_env();
  auto devices = engine::Device::list_devices(env);
  c.check(devices && devices->size() == 1, "the held device is still listed", devices ? "" : why(devices.error()));
  auto opened = engine::Device::open(env);
  c.check(!opened && opened.error().is_mtp(engine::MtpErrorKind::HeldExclusively) && opened.error().is_interface_taken(),
          "open reports the interface held exclusively", opened ? "opened" : why(opened.error()));
  if (!opened) c.note(fmt::format("open error: {}", why(opened.error())));
}

}  // namespace

int main(int argc, char** argv) {
  Checks c;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "unplug-download") {
    unplug_download(c);
  } else if (mode == "kill-upload" && argc > 2) {
    kill_upload(c, argv[2]);
  } else if (mode == "after-kill" && argc > 2) {
    after_kill(c, argv[2]);
  } else if (mode == "kill-plain" && argc > 2) {
    kill_plain(c, argv[2]);
  } else if (mode == "after-plain" && argc > 2) {
    after_plain(c, argv[2]);
  } else if (mode == "held") {
    held(c);
  } else {
    std::fprintf(stderr, "usage: %s unplug-download | kill-upload NAME | after-kill NAME | kill-plain NAME | after-plain NAME | held\n", argv[0]);
    return 2;
  }
  return c.exit_status();
}

// The engine on LibmtpPort when the device fails under it, one case per run (the guest
// script brings the responder back between runs):
//   unplug-download  the gadget leaves the bus in the middle of a windowed download
//   kill-upload N    umtprd is killed in the middle of the upload of N
//   absent N         after the responder came back: no Object named N is listed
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
  const fs::path local = "/tmp/usbvm/unplug.bin";
  fs::create_directories(local.parent_path());
  usbvm::write_pattern_file(local, 80 * kMiB, 21);
  auto up = engine::upload_file(dev->device, dev->sid, std::nullopt, local, false, std::nullopt, 1);
  if (!c.check(up.has_value(), "80 MiB upload before the download", up ? "" : why(up.error()))) return;

  const fs::path target_dir = "/tmp/usbvm/unplugged";
  fs::create_directories(target_dir);
  usbvm::ProgressTrigger trigger(24 * kMiB, [] { usbvm::unbind_udc(); });
  auto down = engine::download_to(dev->device, dev->sid, up->handle, target_dir / "unplug.bin",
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
          later ? "answered" : why(later.error()));
}

void kill_upload(Checks& c, const std::string& name) {
  auto dev = open_device(c, usbvm::libmtp_env());
  if (!dev) return;
  const fs::path local = fs::path("/tmp/usbvm") / name;
  fs::create_directories(local.parent_path());
  usbvm::write_pattern_file(local, 100 * kMiB, 31);
  usbvm::ProgressTrigger trigger(24 * kMiB, [] { usbvm::kill_responder(); });
  auto up = engine::upload_file(dev->device, dev->sid, std::nullopt, local, false, trigger.sender(), 3);
  trigger.join();
  c.check(trigger.fired(), "umtprd was killed in the middle of the upload", "the upload ended first");
  c.check(!up.has_value(), "upload fails", up ? "uploaded" : "");
  if (!up) c.note(fmt::format("upload error: {}", why(up.error())));
}

void absent(Checks& c, const std::string& name) {
  auto dev = open_device(c, usbvm::libmtp_env());
  if (!dev) return;
  auto walk = dev->device.walk_counted(dev->sid, std::nullopt);
  if (!c.check(walk.has_value(), "top level listed", walk ? "" : why(walk.error()))) return;
  std::string names;
  bool found = false;
  for (const auto& e : walk->entries) {
    names += fmt::format("{} ({} bytes) ", e.name, e.size);
    found = found || e.name == name;
  }
  c.note("top level: " + names);
  c.check(!found, fmt::format("no Object named {} after the interrupted upload", name), names);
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
  } else if (mode == "absent" && argc > 2) {
    absent(c, argv[2]);
  } else if (mode == "held") {
    held(c);
  } else {
    std::fprintf(stderr, "usage: %s unplug-download | kill-upload NAME | absent NAME | held\n", argv[0]);
    return 2;
  }
  return c.exit_status();
}

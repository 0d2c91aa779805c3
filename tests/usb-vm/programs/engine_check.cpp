// The engine on LibmtpPort against umtprd in the guest: listing, connection, device
// information and capabilities, storages, walks, a folder, a 100 MiB upload and a
// windowed download with their checks, the safe replace, a 255-byte name downloaded over
// an existing file, the format of a replaced .jpg, rename, delete, the refused
// in-device move and the thumbnail request. Run by guest/engine.sh after gadget-up.sh.
#include <filesystem>
#include <fmt/format.h>

#include "check.hpp"
#include "counting_port.hpp"
#include "engine_common.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/verify.hpp"
#include "porvale/mtp/libmtp_port.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;
namespace engine = porvale::engine;
namespace mtp = porvale::mtp;
using usbvm::Checks;

namespace {

// The 64-bit type makes products such as 100 * kMiB (104857600) 64-bit as well, matching the sizes
// they are compared with.
constexpr std::uint64_t kMiB = 1024 * 1024;

std::string why(const engine::EngineError& e) { return e.display(); }

// Stops unless exactly one device is listed, since the rest reads the front entry. The caller does
// not look at the outcome: a failure is counted in the check list and main still tries to connect.
void check_listing(Checks& c, const engine::Env& env) {
  auto devices = engine::Device::list_devices(env);
  if (!c.check(devices.has_value() && devices->size() == 1, "one device listed",
               devices ? fmt::format("{} devices", devices->size()) : why(devices.error())))
    return;
  const auto& d = devices->front();
  c.check(d.vendor_id == 0x1d6b && d.product_id == 0x0100, "vendor and product ids 0x1d6b/0x0100",
          fmt::format("{:#06x}/{:#06x}", d.vendor_id, d.product_id));
  // Compared as an optional, so a device without a serial fails the check instead of being
  // dereferenced; the log then shows "(none)".
  c.check(d.serial == std::optional<std::string>("01234567"), "serial \"01234567\"", d.serial.value_or("(none)"));
  c.check(d.product.has_value(), "product string read", "");
  c.check(d.location_id != 0, "location id set", "0");
}

// Pins what the responder in the guest is expected to announce. The capabilities matter to later
// checks: the windowed download relies on partial reads, and check_objects renames an Object and
// expects a move to be refused.
void check_info(Checks& c, const engine::Device& device) {
  const auto& info = device.device_info();
  c.note(fmt::format("device info: manufacturer \"{}\", model \"{}\", serial \"{}\", version \"{}\"",
                     info.manufacturer, info.model, info.serial_number, info.device_version));
  c.check(info.manufacturer == "Viveris Technologies", "manufacturer", info.manufacturer);
  c.check(info.serial_number == "01234567", "device info serial", info.serial_number);
  c.check(device.supports_partial_download(), "partial reads supported", "false");
  c.check(device.core().caps().partial_read_64, "64-bit partial reads supported", "false");
  c.check(device.supports_rename(), "rename supported", "false");
  c.check(!device.supports_move(), "move not supported", "true");
}

// The 100 MiB upload with its check, then the download of the same Object in windows.
void check_big_transfers(Checks& c, const engine::Device& device, usbvm::CountingPort& counting,
                         std::uint64_t sid, std::uint64_t folder) {
  const fs::path local = "/tmp/usbvm/big.bin";
  // Each step here needs the one before it, so a failure returns early; going on would dereference
  // a result that holds an error.
  if (!c.check(usbvm::write_pattern_file(local, 100 * kMiB, 7), "100 MiB local file written", local.string())) return;
  auto up = engine::upload_file(device, sid, folder, local, false, std::nullopt, 1);
  if (!c.check(up.has_value(), "100 MiB upload", up ? "" : why(up.error()))) return;
  c.check(up->bytes == 100 * kMiB, "upload reports 100 MiB", fmt::format("{}", up->bytes));
  auto checked = engine::verify_upload(device, sid, up->handle, 100 * kMiB, local, true);
  c.check(checked.has_value(), "upload verified by SHA-256", checked ? "" : why(checked.error()));
  auto entry = usbvm::find_entry(device, sid, folder, "big.bin");
  // Looks the Object up by name and compares the handle too, so another Object that happened to be
  // called big.bin would not pass.
  c.check(entry && entry->size == 100 * kMiB && entry->handle == up->handle, "uploaded Object listed with its size",
          entry ? fmt::format("size {}", entry->size) : "absent");

  // Must stay between the upload's verification and the download: the counters then hold only
  // reads made from here on, and earlier ones cannot affect the window check below.
  counting.counts().reset();
  const fs::path target = "/tmp/usbvm/down/big.bin";
  auto down = engine::download_to(device, sid, up->handle, target, engine::LocalTarget::Replace, true, std::nullopt, 2);
  if (!c.check(down.has_value(), "download over 64 MiB with verification", down ? "" : why(down.error()))) return;
  c.check(down->path == target && down->bytes == 100 * kMiB, "download wrote 100 MiB to the path",
          fmt::format("{} bytes to {}", down->bytes, down->path.string()));
  // A streamed download would show up as a whole read. If the partial reads cover the file once,
  // 13 of them for 100 MiB means at most about 7.7 MiB per read on average, so a single huge
  // partial read fails too.
  c.check(counting.counts().whole == 0 && counting.counts().partial >= 13, "download read in windows",
          fmt::format("{} whole reads, {} partial reads", counting.counts().whole.load(),
                      counting.counts().partial.load()));
  // Compares the two local files directly, independent of the verification download_to was asked
  // to do.
  c.check(usbvm::same_content(local, target), "downloaded bytes equal the local file", "they differ");
  fs::remove(target);
}

// Uploads one name three times: a first copy, a second that must be refused because overwriting is
// off, and a third that must replace the first. The two versions live in separate local folders
// because upload_file takes no name of its own; the Object is named after the local file.
void check_replace(Checks& c, const engine::Device& device, std::uint64_t sid, std::uint64_t folder) {
  const fs::path v1 = "/tmp/usbvm/v1/replace.txt", v2 = "/tmp/usbvm/v2/replace.txt";
  fs::create_directories(v1.parent_path());
  fs::create_directories(v2.parent_path());
  usbvm::write_pattern_file(v1, 300 * 1024, 11);
  // The new version is shorter, 204805 bytes against 307200, so a tail left over from the old
  // content would show in the final comparison.
  usbvm::write_pattern_file(v2, 200 * 1024 + 5, 12);
  auto first = engine::upload_file(device, sid, folder, v1, false, std::nullopt, 10);
  if (!c.check(first.has_value(), "first copy uploaded", first ? "" : why(first.error()))) return;
  auto refused = engine::upload_file(device, sid, folder, v2, false, std::nullopt, 11);
  // Only AlreadyExists passes; an upload that failed for some other reason is reported with its
  // text. The replace is tried in either case.
  c.check(!refused && refused.error().is<engine::EngineError::AlreadyExists>(), "taken name refused without overwrite",
          refused ? "uploaded" : why(refused.error()));
  auto second = engine::upload_file(device, sid, folder, v2, true, std::nullopt, 12);
  if (!c.check(second.has_value(), "safe replace", second ? "" : why(second.error()))) return;
  auto walk = device.walk_counted(sid, folder);
  int named = 0, scratch = 0;
  // A failed walk is replaced by an empty list, which leaves named at 0 and fails the check below.
  // Each comparison adds 0 or 1: a clean replace gives 1 and 0, while an old copy still under the
  // name gives 2.
  for (const auto& e : walk ? walk->entries : std::vector<engine::FileEntry>{}) {
    named += e.name == "replace.txt";
    scratch += e.name.find(".pv-") != std::string::npos;
  }
  c.check(named == 1 && scratch == 0, "one replace.txt and no scratch copies left",
          fmt::format("{} named, {} scratch", named, scratch));
  const fs::path back = "/tmp/usbvm/replace.back";
  // Downloads by the handle the replace returned, which shows that this handle leads to the new
  // content.
  auto down = engine::download_to(device, sid, second->handle, back, engine::LocalTarget::Replace, true,
                                  std::nullopt, 13);
  c.check(down && usbvm::same_content(back, v2), "replaced Object holds the new bytes",
          down ? "content differs" : why(down.error()));
}

// A 255-byte name (85 three-byte characters: within MTP's 254 characters) uploaded and then
// downloaded over an existing local file of that name; a replaced .jpg keeps the format of
// its name as the responder reports it.
void check_long_name_and_format(Checks& c, const engine::Device& device, std::uint64_t sid, std::uint64_t folder) {
  std::string long_name;
  while (long_name.size() + 3 + 4 <= 255) long_name += "\xE5\x86\x99";
  long_name += "a.bin";
  // Upload source and download target share one file name, so they need separate folders.
  const fs::path up_dir = "/tmp/usbvm/long-up", down_dir = "/tmp/usbvm/long-down";
  fs::create_directories(up_dir);
  fs::create_directories(down_dir);
  usbvm::write_pattern_file(up_dir / long_name, 70 * 1024, 21);
  auto up = engine::upload_file(device, sid, folder, up_dir / long_name, false, std::nullopt, 20);
  if (!c.check(up.has_value(), "upload of a 255-byte name", up ? "" : why(up.error()))) return;
  c.check(usbvm::find_entry(device, sid, folder, long_name).has_value(), "the 255-byte name is listed", "missing");
  // Puts a 10-byte file at the target first, so the download has to replace something; the 70 KiB
  // source cannot match it by chance.
  usbvm::write_pattern_file(down_dir / long_name, 10, 22);
  auto down = engine::download_to(device, sid, up->handle, down_dir / long_name, engine::LocalTarget::Replace, true,
                                  std::nullopt, 21);
  c.check(down && usbvm::same_content(down_dir / long_name, up_dir / long_name),
          "download of the 255-byte name over an existing file", down ? "content differs" : why(down.error()));
  // The folder should hold the target alone. A temporary file the download left beside it would
  // raise the count to 2.
  std::size_t local_names = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(down_dir)) ++local_names;
  c.check(local_names == 1, "no scratch file left beside it", fmt::format("{} names", local_names));

  // The v1 and v2 folders are created by check_replace, not here, so that function has to run
  // first.
  const fs::path jpg_v1 = "/tmp/usbvm/v1/photo.jpg", jpg_v2 = "/tmp/usbvm/v2/photo.jpg";
  usbvm::write_pattern_file(jpg_v1, 50 * 1024, 23);
  usbvm::write_pattern_file(jpg_v2, 60 * 1024, 24);
  auto first = engine::upload_file(device, sid, folder, jpg_v1, false, std::nullopt, 22);
  if (!c.check(first.has_value(), "photo.jpg uploaded", first ? "" : why(first.error()))) return;
  // Asked before the replace, while the first Object still stands under the name. The cast is
  // needed because the engine gives handles as 64-bit values and the session takes 32-bit ones.
  auto fresh_info = device.core().run(
      [&](mtp::Session& s) { return s.object_info(static_cast<std::uint32_t>(first->handle)); });
  auto replaced = engine::upload_file(device, sid, folder, jpg_v2, true, std::nullopt, 23);
  if (!c.check(replaced.has_value(), "photo.jpg replaced", replaced ? "" : why(replaced.error()))) return;
  auto info = device.core().run(
      [&](mtp::Session& s) { return s.object_info(static_cast<std::uint32_t>(replaced->handle)); });
  // The responder may settle an Object's format itself; a replaced photo must at least end
  // as the same kind of Object as a freshly uploaded one.
  c.note(fmt::format("format reported for a fresh photo.jpg {:#06x}, for a replaced one {:#06x}",
                     fresh_info ? fresh_info->format : 0, info ? info->format : 0));
  // The two formats are compared with each other, not with a fixed code, and both queries must
  // have succeeded. In the note above, a format of 0 stands for a failed query.
  c.check(info && fresh_info && info->name == "photo.jpg" && info->format == fresh_info->format,
          "replaced photo.jpg reports the format of a fresh one",
          info ? fmt::format("{} {:#06x}", info->name, info->format) : info.error().text());
}

// Takes one small Object through rename, a refused move, a thumbnail request and delete. The steps
// share its handle, so their order matters: the delete comes last, and the lookups after the
// rename use the new name.
void check_objects(Checks& c, const engine::Device& device, std::uint64_t sid, std::uint64_t folder) {
  const fs::path local = "/tmp/usbvm/note.txt";
  usbvm::write_pattern_file(local, 4096, 3);
  auto up = engine::upload_file(device, sid, folder, local, false, std::nullopt, 20);
  if (!c.check(up.has_value(), "small upload", up ? "" : why(up.error()))) return;
  const auto handle = static_cast<std::uint32_t>(up->handle);

  // Calls the session directly through core().run, so errors arrive as MTP errors with text(), not
  // as the EngineError that why() takes.
  auto renamed = device.core().run([&](mtp::Session& s) { return s.rename_object(handle, "renamed.txt"); });
  c.check(renamed.has_value(), "rename", renamed ? "" : renamed.error().text());
  auto found = usbvm::find_entry(device, sid, folder, "renamed.txt");
  // The same handle under the new name shows that the Object itself was renamed, not copied.
  c.check(found && found->handle == up->handle && !usbvm::find_entry(device, sid, folder, "note.txt"),
          "listing shows the new name only", found ? "old name still listed" : "new name absent");

  auto moved = device.core().run([&](mtp::Session& s) { return s.move_object(handle, static_cast<std::uint32_t>(sid), 0); });
  // Converts the raw error to an EngineError to get the engine's own wording. The check below pins
  // both the kind and this exact text, so rewording the message means changing it here too.
  const std::string move_text = moved ? "moved" : engine::EngineError(moved.error()).display();
  c.check(!moved && moved.error().kind == engine::MtpErrorKind::NotSupported &&
              move_text == "MTP error: operation not supported by this device",
          "in-device move refused as unsupported", move_text);
  c.check(usbvm::find_entry(device, sid, folder, "renamed.txt").has_value(), "refused move left the Object", "gone");

  auto thumb = device.thumbnail(sid, up->handle);
  c.note(fmt::format("thumbnail of a non-image: {}", thumb ? fmt::format("{} bytes", thumb->size()) : why(thumb.error())));
  // An error is the expected answer, but it must be an MTP error and not a transport failure: the
  // responder replied and the connection held. mtp_error() is tested before it is dereferenced
  // because other engine errors have none.
  c.check(!thumb && thumb.error().mtp_error() && !engine::is_transport_failure(thumb.error().mtp_error()->kind),
          "thumbnail answered by the responder's error", thumb ? "bytes returned" : why(thumb.error()));
  auto after = device.storages();
  c.check(after.has_value(), "session usable after the thumbnail error", after ? "" : why(after.error()));

  auto deleted = device.core().run([&](mtp::Session& s) { return s.delete_object(handle); });
  c.check(deleted.has_value(), "delete", deleted ? "" : deleted.error().text());
  c.check(!usbvm::find_entry(device, sid, folder, "renamed.txt"), "deleted Object no longer listed", "still listed");
}

}  // namespace

// Runs the checks in order on one connection. Where later steps cannot work without a result
// (connection, storage, folder) it returns at once, and the failed check already makes the exit
// status 1. The check functions return nothing, so a failure inside one does not keep the next
// from running.
int main() {
  Checks c;
  // Comes first because the check functions write files straight into this folder.
  fs::create_directories("/tmp/usbvm");
  // Kept here as well as in the environment, so that check_big_transfers can reach the counters of
  // the port the engine uses.
  auto counting = std::make_shared<usbvm::CountingPort>(std::make_shared<mtp::LibmtpPort>());
  const engine::Env env = usbvm::libmtp_env(counting);
  check_listing(c, env);

  auto opened = engine::Device::open_with_retry(env);
  if (!c.check(opened.has_value(), "connect", opened ? "" : why(opened.error()))) return c.exit_status();
  engine::Device device = std::move(*opened);
  check_info(c, device);

  auto storages = device.storages();
  // Exactly one storage is required because its id is used for everything that follows.
  if (!c.check(storages && storages->size() == 1, "one storage", storages ? "" : why(storages.error())))
    return c.exit_status();
  const auto& st = storages->front();
  c.note(fmt::format("storage {:#x} \"{}\", {} of {} bytes free", st.id, st.description, st.free_space,
                     st.total_capacity));
  c.check(st.description == "shared folder" && st.is_writable, "storage described and writable", st.description);
  const std::uint64_t sid = st.id;

  // No parent means the top level. The uploads below go into this folder, which keeps their
  // listings apart from whatever else the storage holds.
  auto made = device.core().run(
      [&](mtp::Session& s) { return s.create_folder(static_cast<std::uint32_t>(sid), std::nullopt, "usbvm"); });
  if (!c.check(made.has_value(), "create folder", made ? "" : made.error().text())) return c.exit_status();
  const std::uint64_t folder = *made;
  auto root = device.walk_counted(sid, std::nullopt);
  auto listed = usbvm::find_entry(device, sid, std::nullopt, "usbvm");
  c.check(root && root->undescribed == 0 && listed && listed->is_folder && listed->handle == folder,
          "walk of the top level shows the new folder", root ? "" : why(root.error()));

  // check_replace must stay ahead of check_long_name_and_format, which writes into folders it
  // creates.
  check_big_transfers(c, device, *counting, sid, folder);
  check_replace(c, device, sid, folder);
  check_long_name_and_format(c, device, sid, folder);
  check_objects(c, device, sid, folder);

  std::uint64_t batches = 0, entries = 0, last_total = 0;
  // A batch size of 1 makes the number of batches equal the number of entries. If the checks above
  // passed, the folder holds big.bin, replace.txt, the long name and photo.jpg, so 4 batches, 4
  // entries and a last total of 4 are expected.
  auto streamed = device.walk_streaming(sid, folder, 1, [&](std::vector<engine::FileEntry> batch, std::uint64_t total) {
    ++batches;
    entries += batch.size();
    last_total = total;
  });
  // Nothing may change the folder between the two walks, or their totals would differ.
  auto counted = device.walk_counted(sid, folder);
  c.check(streamed && counted && streamed->total == counted->entries.size() && entries == streamed->total &&
              batches == entries && last_total == streamed->total && streamed->skipped == 0,
          "streamed walk matches the counted walk",
          streamed ? fmt::format("{} batches, {} entries, total {}", batches, entries, streamed->total)
                   : why(streamed.error()));

  // The device is moved into close, so nothing after this may use it.
  auto closed = engine::Device::close(std::move(device));
  c.check(closed.has_value(), "close", closed ? "" : why(closed.error()));
  return c.exit_status();
}

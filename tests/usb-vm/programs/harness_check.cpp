// porvale-harness without --sim (so on LibmtpPort) against umtprd: the page commands the
// harness answers, read and written as JSON lines. A command the program does not build
// yet (it answers "not available yet") is reported as skipped. The responder's storage
// (/var/lib/umtp, read directly to check transfers) holds seed.bin (72 MiB) before the
// device comes up.
//   usbvm_harness_check HARNESS
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "check.hpp"
#include "engine_common.hpp"
#include "harness_client.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using usbvm::Checks;
using usbvm::Harness;

namespace {

// Drives one harness process through a fixed sequence of commands and checks each JSON answer as
// it comes. Later steps reuse what earlier ones returned: list_storages gives the storage id, walk
// gives the handle of seed.bin, and both go into the thumbnail, move and download commands. A
// failure in one of these early steps ends the run, while a command that is not built yet skips
// its own checks. Transfers are compared byte for byte with the responder's directory. Unbinding
// the gadget comes last, because no command can reach the device afterwards.
constexpr std::string_view kNotYet = "not available yet";

bool not_yet(const Json& answer) { return answer.contains("err") && answer["err"] == kNotYet; }
// Falls back to the whole answer when there is no "err", so a failed check has something to show
// even if the command succeeded with an unexpected shape.
std::string err_of(const Json& answer) { return answer.contains("err") ? answer["err"].dump() : answer.dump(); }

// The first object below `j` with that "name".
std::optional<Json> find_named(const Json& j, const std::string& name) {
  if (j.is_object() && j.contains("name") && j["name"] == name) return j;
  if (j.is_structured()) {
    for (const auto& v : j) {
      if (auto f = find_named(v, name)) return f;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Checks c;
  if (argc < 2) return 2;
  Harness h(argv[1]);
  std::optional<Json> line;
  // Lines before the ready line are dropped. The 30 s limit applies to each line, and `line` is
  // left empty on a timeout or when the harness exits, which the next check tells apart from
  // success.
  while ((line = h.next(30'000)) && !line->contains("ready")) {
  }
  if (!c.check(line.has_value(), "harness ready", "no ready line")) return c.exit_status();

  Json devices = h.call("list_devices", Json::object());
  const bool listed = devices.contains("ok") && devices["ok"].size() == 1 && devices["ok"][0]["vendor_id"] == 0x1d6b &&
                      devices["ok"][0]["product_id"] == 0x0100 && devices["ok"][0]["serial"] == "01234567";
  c.check(listed, "list_devices: 0x1d6b/0x0100, serial \"01234567\"", devices.dump());

  Json connected = h.call("connect_device", Json::object());
  // Everything below needs an open session, so a missing connect_device skips the rest of the
  // program.
  if (not_yet(connected)) {
    c.skip("connect_device and every command on a session", "the harness answers \"not available yet\"");
    return c.exit_status();
  }
  c.check(connected.contains("ok"), "connect_device", err_of(connected));
  if (connected.contains("ok") && connected["ok"].contains("can_move"))
    c.check(connected["ok"]["can_move"] == false, "connect_device: can_move false", connected.dump());

  Json storages = h.call("list_storages", Json::object());
  if (!c.check(storages.contains("ok") && storages["ok"].size() == 1, "list_storages", err_of(storages)))
    return c.exit_status();
  // Kept as the JSON value the harness gave and sent back unchanged, so this program assumes
  // nothing about its type.
  const Json sid = storages["ok"][0]["id"];

  // A null parentHandle is sent explicitly. The answer is searched for seed.bin by name at any
  // depth.
  Json walked = h.call("walk", {{"storageId", sid}, {"parentHandle", nullptr}});
  auto seed = walked.contains("ok") ? find_named(walked["ok"], "seed.bin") : std::nullopt;
  if (!c.check(seed && seed->contains("handle"), "walk lists seed.bin", walked.dump().substr(0, 400)))
    return c.exit_status();
  const Json handle = (*seed)["handle"];

  Json streamed = h.call("walk_streaming", {{"tabId", "t1"}, {"storageId", sid}, {"parentHandle", nullptr}});
  // The chunk events have to arrive before the answer: `call` records events while it waits, and
  // nothing reads further lines before saw_event looks.
  if (not_yet(streamed)) c.skip("walk_streaming", "not available yet");
  else c.check(streamed.contains("ok") && h.saw_event("walk:chunk"), "walk_streaming with walk:chunk events",
               err_of(streamed));

  Json thumb = h.call("thumbnail", {{"storageId", sid}, {"objectHandle", handle}});
  // An error is the expected outcome here, so a thumbnail that succeeds for seed.bin fails the
  // check.
  if (not_yet(thumb)) c.skip("thumbnail", "not available yet");
  else c.check(thumb.contains("err"), "thumbnail answered by the responder's error", thumb.dump().substr(0, 200));

  // Source and destination are the same storage. `Json::array` is spelled out because a braced
  // list with a single JSON value can be taken as a copy of that value instead of an array.
  Json moved = h.call("move_objects", {{"storageId", sid}, {"objectHandles", Json::array({handle})},
                                       {"destStorageId", sid}, {"destParentHandle", nullptr}});
  // An answer without "err" gives the empty string, so a move that is accepted fails the
  // comparison.
  if (not_yet(moved)) c.skip("move_objects", "not available yet");
  else c.check(moved.value("err", "") == "This Device does not support moving Objects between its own folders.",
               "move_objects refused with the program's text", moved.dump());

  Json made = h.call("create_folder", {{"storageId", sid}, {"name", "from-harness"}, {"parentHandle", nullptr}});
  if (not_yet(made)) {
    c.skip("create_folder, rename_object, delete_object", "not available yet");
  } else if (c.check(made.contains("ok") && made["ok"].is_number(), "create_folder", err_of(made))) {
    // Rename and delete both use the handle that create_folder returned, so the handle must stay
    // valid across the rename. Deleting the folder also leaves the storage as it was for the
    // transfers below.
    Json renamed = h.call("rename_object", {{"storageId", sid}, {"objectHandle", made["ok"]}, {"newName", "renamed"}});
    c.check(renamed.contains("ok"), "rename_object", err_of(renamed));
    Json deleted = h.call("delete_object", {{"storageId", sid}, {"objectHandle", made["ok"]}});
    c.check(deleted.contains("ok"), "delete_object", err_of(deleted));
  }

  // Transfers: a windowed download checked against the responder's own file, a 100 MiB
  // upload with verification, and its safe replace.
  const fs::path got = "/tmp/usbvm-harness-ok/seed.bin";
  fs::create_directories(got.parent_path());
  Json fetched = h.call("download", {{"args", {{"storage_id", sid}, {"object_handle", handle},
                                               {"local_path", got.string()}, {"transfer_id", 1},
                                               {"delete_source", false}, {"verify_checksum", true}}}}, 300'000);
  // The comparison reads the responder's file directly from disk, so it doesn't rely on the
  // harness's own checksum verification.
  if (not_yet(fetched)) c.skip("download", "not available yet");
  else c.check(fetched.contains("ok") && usbvm::same_content(got, "/var/lib/umtp/seed.bin"),
               "download of 72 MiB with verification equals the responder's file", fetched.dump());
  const fs::path big = "/tmp/usbvm-harness-up/upload.bin";
  fs::create_directories(big.parent_path());
  usbvm::write_pattern_file(big, 100u * 1024 * 1024, 41);
  // delete_source stays false because the local file is the reference for the comparison after the
  // upload.
  Json upload_args = {{"storage_id", sid}, {"local_path", big.string()}, {"parent_handle", nullptr},
                      {"transfer_id", 2}, {"delete_source", false}, {"verify_checksum", true}};
  Json sent = h.call("upload", {{"args", upload_args}}, 300'000);
  if (not_yet(sent)) {
    c.skip("upload and safe replace", "not available yet");
  } else {
    c.check(sent.contains("ok") && usbvm::same_content(big, "/var/lib/umtp/upload.bin"),
            "upload of 100 MiB with verification lands whole on the responder", sent.dump());
    // The same path is rewritten with another size and seed: 3 MiB from seed 42 in place of 100
    // MiB from seed 41. A replace that kept the old object, or left its tail behind the new bytes,
    // would therefore not match.
    usbvm::write_pattern_file(big, 3u * 1024 * 1024, 42);
    upload_args["overwrite"] = true;
    upload_args["transfer_id"] = 3;
    Json replaced = h.call("upload", {{"args", upload_args}}, 300'000);
    // A name containing ".pv-" in the responder's directory counts as a leftover of the replace.
    // The names are collected so that a failure shows which ones remained.
    std::string scratch;
    for (const auto& e : fs::directory_iterator("/var/lib/umtp")) {
      if (e.path().filename().string().find(".pv-") != std::string::npos) scratch += e.path().filename().string();
    }
    c.check(replaced.contains("ok") && usbvm::same_content(big, "/var/lib/umtp/upload.bin") && scratch.empty(),
            "safe replace through upload with overwrite", replaced.dump() + " " + scratch);
  }

  // The gadget leaves the bus in the middle of a download.
  const fs::path dir = "/tmp/usbvm-harness";
  fs::create_directories(dir);
  bool unbound = false;
  Json args = {{"storage_id", sid},   {"object_handle", handle},    {"local_path", (dir / "seed.bin").string()},
               {"transfer_id", 1},    {"delete_source", false},    {"verify_checksum", true},
               {"overwrite", false}};
  // Unbinds at the first progress event of 16 MiB or more, when about 56 of the 72 MiB are still
  // to come, so the transfer is under way but far from done. `unbound` stops further attempts once
  // one has succeeded; after a failed attempt, the next progress event tries again.
  Json down = h.call("download", {{"args", args}}, 300'000, [&](const Json& l) {
    if (!unbound && l.value("event", "") == "transfer:progress" &&
        l["payload"].value("bytes_transferred", std::uint64_t{0}) >= 16u * 1024 * 1024) {
      unbound = usbvm::unbind_udc();
    }
  });
  if (not_yet(down)) {
    c.skip("download with the device unplugged in the middle", "not available yet");
    return c.exit_status();
  }
  c.check(unbound, "the gadget was unbound in the middle of the download", down.dump());
  c.check(down.contains("err"), "download fails", down.dump());
  // The event may come after the download's error. Each `next` call stores any event it reads, so
  // up to 50 waits of 100 ms give it about 5 s, and the loop stops as soon as it is seen.
  for (int i = 0; i < 50 && !h.saw_event("device:disconnected"); ++i) h.next(100);
  c.check(h.saw_event("device:disconnected"), "device:disconnected emitted", "no event");
  std::string left;
  // Any entry counts, not just seed.bin, so a partial file under another name fails the check too.
  for (const auto& e : fs::directory_iterator(dir)) left += e.path().filename().string() + " ";
  c.check(left.empty(), "no partial file under the final name", left);
  return c.exit_status();
}

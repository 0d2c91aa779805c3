// upload_file: the local file's checks, the name check in the destination folder, the
// recovery of a replace that stopped mid-swap, and the safe replace of a taken name.
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "local_source.hpp"
#include "porvale/engine/folder_names.hpp"
#include "porvale/engine/listings.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/verify.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

void delete_quietly(const Device& device, std::uint64_t handle) { (void)delete_object(device, handle); }

// Whether `o` is a scratch Object of `name` of the given kind that no upload of this
// process is working with.
bool is_stale_scratch(const mtp::ObjectInfo& o, const std::string& name, std::optional<std::string_view> kind = {}) {
  if (o.is_folder()) return false;
  const auto found = scratch_kind(o.name, name);
  if (!found || (kind && *found != *kind)) return false;
  return !LiveToken::is_live(parse_scratch(o.name)->token);
}

// Deletes the stale scratch Objects of `name` (of the given kind, or of both) in the listing.
void sweep_stale(const Device& device, const std::vector<mtp::ObjectInfo>& files, const std::string& name,
                 std::optional<std::string_view> kind = {}) {
  for (const auto& o : files) {
    if (!is_stale_scratch(o, name, kind)) continue;
    if (delete_object(device, o.handle)) {
      log(device.env().log(), Level::Info, kTransferTarget, "removed a scratch copy an earlier upload left behind",
          {{"file", name}, {"detail", o.name}});
    }
  }
}

// The Object holding the name `name` in the folder.
struct Holder {
  std::uint64_t handle;
  bool is_folder;
};

// The Object named `name` in the folder, a folder as much as a file (one Object per name),
// or else the backup an interrupted replace left, given its name back.
Result<std::optional<Holder>> existing_object(const Device& device, const std::vector<mtp::ObjectInfo>& objects,
                                              const std::string& name) {
  for (const auto& o : objects) {
    if (o.name == name) return std::optional<Holder>(Holder{o.handle, o.is_folder()});
  }
  for (const auto& o : objects) {
    if (!is_stale_scratch(o, name, kOldPrefix)) continue;
    log(device.env().log(), Level::Warn, kTransferTarget,
        "an earlier replace was interrupted mid-swap; restoring the original from its backup", {{"file", name}});
    if (auto r = rename_object(device, o.handle, name); !r) return fail(r.error());
    return std::optional<Holder>(Holder{o.handle, false});
  }
  return std::optional<Holder>{};
}

struct Replace {
  const Device& device;
  const mtp::StorageInfo& storage;
  std::uint64_t storage_id;
  std::optional<std::uint64_t> parent;
  const fs::path& local_path;
  const ParentDescription& description;
  const std::string& name;
  std::uint64_t size;
  const ProgressSender& progress;
  std::uint64_t transfer_id;
};

// Compares the new copy with the local file; on a difference or a failed hash the copy
// is deleted. A failed information request leaves the copy under its scratch name.
Status check_new_copy(const Replace& r, std::uint64_t copy) {
  auto info = object_info(r.device, copy);
  if (!info) return fail(info.error());
  if (info->size != r.size) {
    delete_quietly(r.device, copy);
    return fail(EngineError::ChecksumMismatch{});
  }
  auto remote = hash_device_object(r.device, r.storage, copy, info->size, r.device.supports_partial_download(),
                                   r.device.cancel());
  Result<Digest> local = remote ? hash_local_file(r.local_path) : Result<Digest>(fail(remote.error()));
  if (!local) {
    delete_quietly(r.device, copy);
    return fail(local.error());
  }
  if (*remote != *local) {
    delete_quietly(r.device, copy);
    return fail(EngineError::ChecksumMismatch{});
  }
  return {};
}

Result<UploadedObject> replace_safely(const Replace& r, std::uint64_t existing) {
  const LiveToken token;
  const std::string incoming = scratch_name(r.name, kIncomingPrefix, token.value());
  const std::string backup = scratch_name(r.name, kOldPrefix, token.value());

  // Leftovers of earlier replaces of this very name.
  if (auto listing = plain_listing(r.device, r.storage, r.parent)) sweep_stale(r.device, *listing, r.name);

  // The copy's format is that of the name it takes, not of its scratch name.
  auto copy = upload_scratch_copy(r.device, r.storage, r.parent, r.local_path, r.description, incoming, r.name,
                                  r.device.cancel(), r.storage_id, r.size, r.progress, r.transfer_id);
  if (!copy) return fail(copy.error());
  const std::uint64_t fresh = copy->handle;
  if (auto checked = check_new_copy(r, fresh); !checked) return fail(checked.error());

  if (auto aside = rename_object(r.device, existing, backup); !aside) return fail(aside.error());
  if (auto named = rename_object(r.device, fresh, r.name); !named) {
    const std::string why = named.error().mtp_error() ? named.error().mtp_error()->text() : named.error().display();
    const bool restored = static_cast<bool>(rename_object(r.device, existing, r.name));
    delete_quietly(r.device, fresh);
    if (restored) {
      return fail(EngineError::MtpUpload{
          fmt::format("replace could not name the new copy {}: {}; the original was restored", r.name, why)});
    }
    return fail(EngineError::MtpUpload{fmt::format(
        "replace could not name the new copy {}: {}; the original could not be renamed back and is kept as {}",
        r.name, why, backup)});
  }
  delete_quietly(r.device, existing);  // the backup; a later replace sweeps it when this fails
  return UploadedObject{r.size, fresh, true};
}

}  // namespace

Result<UploadedObject> upload_file(const Device& device, std::uint64_t storage_id, std::optional<std::uint64_t> parent,
                                   const fs::path& local_path, bool overwrite, ProgressSender progress,
                                   std::uint64_t transfer_id) {
  struct stat st{};
  if (::stat(local_path.c_str(), &st) != 0) return fail(EngineError::io(errno));
  if (S_ISDIR(st.st_mode)) {
    return fail(EngineError::invalid_path(
        fmt::format("{} is a folder, and only files can be uploaded", path_text(local_path))));
  }
  if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file(local_path));
  const auto size = static_cast<std::uint64_t>(st.st_size);

  auto component = filename_or_invalid(last_component_utf8(local_path), local_path);
  if (!component) return fail(component.error());
  const std::string name = sanitize_filename(*component);

  auto storage = timed_storage(device, storage_id);
  if (!storage) return fail(storage.error());
  if (auto space = check_free_space(*storage, size, name); !space) return fail(space.error());
  const ParentDescription description = describe_object(device, *storage, parent);

  // The name check and the Object it leads to are one step for this folder: another
  // upload of this session into it waits until the name is taken or given up.
  auto turn = device.core().folder_locks().take(storage_id, parent, device.cancel());
  if (!turn) return fail(turn.error());

  // A run of uploads into one folder reads it once: the names kept under its turns say
  // when the name is free without reading it again (folder_names.hpp says when they may).
  const Clock& clock = *device.env().clock;
  FolderNames& kept = device.core().folder_names();
  const auto send = [&] {
    auto sent = upload_then_name(device, *storage, parent, local_path, description, name, device.cancel(), storage_id,
                                 size, progress, transfer_id);
    if (sent) {
      kept.added(*turn, clock.now(), name);
    } else {
      kept.forget(*turn);
    }
    return sent;
  };
  if (kept.known_free(*turn, clock.now(), name)) return send();

  // A folder that cannot be listed says nothing about the name: going ahead could put a
  // second Object of that name beside the first.
  const TimePoint started = clock.now();
  auto listing = plain_listing(device, *storage, parent);
  if (!listing) {
    kept.forget(*turn);
    return fail(listing.error());
  }
  kept.keep(*turn, *listing, started, clock.now());
  auto existing = existing_object(device, *listing, name);
  if (!existing) {
    kept.forget(*turn);
    return fail(existing.error());
  }
  // Copies of this name that uploads cut short left behind.
  sweep_stale(device, *listing, name, kIncomingPrefix);

  if (!*existing) return send();
  // A replace changes more names than the one it leaves.
  kept.forget(*turn);
  // A file never replaces a folder: the name is refused as a new folder's would be.
  if (!overwrite || (*existing)->is_folder) return fail(EngineError::AlreadyExists{name, (*existing)->is_folder});
  if (!device.supports_rename()) {
    return fail(EngineError::Unsupported{
        fmt::format("this Device cannot rename Objects, so {} cannot be replaced safely", name)});
  }
  const Replace r{device, *storage, storage_id, parent, local_path, description, name, size, progress, transfer_id};
  return replace_safely(r, (*existing)->handle);
}

}  // namespace porvale::engine

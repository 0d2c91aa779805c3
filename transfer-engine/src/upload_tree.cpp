// The folder-tree upload: the top folder's fate by the collision rule, then a walk of the
// local tree with a stack, creating device folders and uploading files one at a time.
// The local tree is read through the descriptors of folders already open, one name at a
// time and never through a link, so a folder swapped for a link while the run goes on
// leads it nowhere else.
#include "porvale/engine/upload_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "local_folder.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/scratch_repair.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/utf8.hpp"
#include "porvale/engine/verify.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

struct PendingFolder {
  // The local folder: the top one itself (no name), or the entry `name` of `parent`,
  // opened when the folder is filled. Neither is held open meanwhile.
  LocalFolder::Place parent;
  std::string name;
  std::uint64_t handle = 0;
  bool created = false;  // made by this upload, so empty unless another upload has had a turn on it
  std::uint64_t turns_at_creation = 0;
  // What the entry `name` was when it was listed: the folder is found by it if it is
  // renamed before it is filled.
  std::optional<FolderIdentity> id;
};

FolderIdentity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A path without trailing slashes, so that its metadata is that of the entry itself: with
// a trailing slash a link to a folder would be resolved.
fs::path without_trailing_slash(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

Result<struct stat> lstat_of(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return fail(EngineError::io(errno));
  return st;
}

// An error of the system about one local entry, naming it.
EngineError io_at(const fs::path& path, int code) {
  return EngineError::Io{code, fmt::format("{}: {}", std::generic_category().message(code), path_text(path))};
}

Result<struct stat> lstat_at(const LocalFolder& folder, const std::string& name) {
  struct stat st{};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(io_at(folder.path() / name, errno));
  return st;
}

EngineError is_a_link(const fs::path& path) {
  return EngineError::invalid_path(fmt::format(
      "{} is a link, and a link is not copied: what it points at may sit outside the folder you dropped",
      path_text(path)));
}

// The local folder of `pending`, opened beneath its parent (reached from `near`, the
// folder open last); a folder that has become a link since it was looked at is refused,
// not followed.
Result<LocalFolder::Ptr> open_local(const PendingFolder& pending, const LocalFolder::Ptr& near) {
  auto parent = LocalFolder::reopen(pending.parent, near);
  if (!parent) return fail(parent.error());
  if (pending.name.empty()) return parent;
  if (pending.id) return (*parent)->open_child_as(pending.name, *pending.id);
  auto opened = (*parent)->open_child(pending.name);
  if (opened) return opened;
  const fs::path path = (*parent)->path() / pending.name;
  if (auto st = lstat_at(**parent, pending.name); st && S_ISLNK(st->st_mode)) {
    return fail(EngineError::invalid_path(fmt::format(
        "{} became a link while the Upload ran, and a link is not followed: what it points at may sit outside the "
        "folder you dropped",
        path_text(path))));
  }
  const auto* io = opened.error().get<EngineError::Io>();
  return fail(io ? io_at(path, io->code) : opened.error());
}

// The regular file `name` of `folder`, opened without following a link and without
// blocking on a pipe; none when the entry is no longer a regular file.
Result<UniqueFd> open_regular(const LocalFolder& folder, const std::string& name, struct stat& st) {
  UniqueFd fd(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(EngineError::io(errno));
  if (::fstat(fd.get(), &st) != 0) return fail(EngineError::io(errno));
  if (!S_ISREG(st.st_mode)) return UniqueFd{};
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// An entry listed a moment ago that is gone now (deleted or moved away meanwhile).
bool vanished(const EngineError& error) {
  const auto* io = error.get<EngineError::Io>();
  return io && io->code == ENOENT;
}

// How many entries below the subfolder `name` of `parent` would have been uploaded as
// files: every entry that is neither a folder nor a link, after the name tests of the
// walk. What cannot be read is left out of the count; the count never fails.
// Whatever could not be read is logged, so a count that may be low says so. Folders
// still to count are held without descriptors, the one being read alone open.
std::uint64_t count_files_below(const Device& device, const LocalFolder::Ptr& parent, const std::string& name,
                                bool include_hidden) {
  std::uint64_t count = 0;
  std::uint64_t unread = 0;
  LocalFolder::Ptr current = parent;
  std::vector<PendingFolder> stack{{parent->place(), name, 0, false, 0, std::nullopt}};
  while (!stack.empty()) {
    const PendingFolder pending = std::move(stack.back());
    stack.pop_back();
    auto opened = open_local(pending, current);
    if (!opened) {
      ++unread;
      continue;
    }
    current = std::move(*opened);
    auto names = current->entry_names();
    if (!names) {
      ++unread;
      continue;
    }
    for (const auto& entry : *names) {
      if (!is_valid_utf8(entry) || (!include_hidden && is_hidden(entry))) continue;
      auto st = lstat_at(*current, entry);
      if (!st) {
        ++unread;
        continue;
      }
      if (S_ISLNK(st->st_mode)) continue;
      if (S_ISDIR(st->st_mode)) {
        stack.push_back({current->place(), entry, 0, false, 0, identity_of(*st)});
      } else {
        ++count;
      }
    }
  }
  if (unread > 0) {
    log(device.env().log(), Level::Warn, kTransferTarget,
        "some entries below a folder that is not uploaded could not be read, so its skipped files may be counted low",
        {{"path", path_text(parent->path() / name)}, {"unread", unread}, {"counted", count}});
  }
  return count;
}

// A new device folder for `local` (the local folder, or where to find it, at `path`), pushed
// to be filled with the number of turns it had when made. A folder the Device would not make
// is told to `stop`, with its name and its local folder.
Result<PendingFolder> create_device_folder(const Device& device, const mtp::StorageInfo& storage,
                                           std::optional<std::uint64_t> parent, const std::string& name,
                                           PendingFolder local, const fs::path& path, TreeStop& stop) {
  auto made = create_folder(device, storage, parent, name);
  if (!made) {
    if (!made.error().is<EngineError::Cancelled>()) {
      stop.folder = FailedFolder{name, path_text(path), made.error().cause()};
    }
    return fail(made.error());
  }
  local.handle = *made;
  local.created = true;
  local.turns_at_creation = device.core().folder_locks().turns(storage.id, local.handle);
  return local;
}

std::set<std::string> names_of(const ExistingNames& map) {
  std::set<std::string> out;
  for (const auto& [name, object] : map) out.insert(name);
  return out;
}

void apply_changes(ExistingNames& map, const std::vector<ScratchChange>& changes) {
  for (const auto& c : changes) {
    map.erase(c.from);
    if (c.to) map[*c.to] = ExistingObject{c.handle, false};
  }
}

std::vector<FolderObject> objects_of(const ExistingNames& map) {
  std::vector<FolderObject> out;
  for (const auto& [name, object] : map) out.push_back({name, object.handle, object.is_folder});
  return out;
}

// A folder merged into first gets back the originals of replaces cut off mid-swap and
// loses the copies of uploads cut short, so neither is taken for a file of the user's.
void tidy_merged_folder(const Device& device, ExistingNames& map) {
  bool any = false;
  for (const auto& [name, object] : map) any = any || (!object.is_folder && is_stale_scratch_name(name));
  if (!any) return;
  apply_changes(map, repair_interrupted_swaps(device, objects_of(map)));
  apply_changes(map, sweep_stale_incoming(device, objects_of(map)));
}

// The top folder of the upload: created, or the existing one merged into.
Result<PendingFolder> top_folder(const Device& device, const mtp::StorageInfo& storage,
                                 std::optional<std::uint64_t> parent, const LocalFolder::Ptr& local_dir,
                                 const std::string& name, TreeCollision collision, TreeStop& stop) {
  auto turn = device.core().folder_locks().take(storage.id, parent, device.cancel());
  if (!turn) return fail(turn.error());
  auto existing = existing_names(device, storage, parent);
  if (!existing) return fail(existing.error());
  std::string wanted = name;
  if (const auto found = existing->find(name); found != existing->end()) {
    switch (collision) {
      case TreeCollision::Refuse: return fail(EngineError::AlreadyExists{name, found->second.is_folder});
      case TreeCollision::Merge:
        if (!found->second.is_folder) {
          return fail(EngineError::other(
              fmt::format("{} already exists in that folder as a file, so there is nothing to merge into", name)));
        }
        return PendingFolder{local_dir->place(), {}, found->second.handle, false, 0, std::nullopt};
      case TreeCollision::Rename: wanted = unique_name(names_of(*existing), name); break;
    }
  }
  return create_device_folder(device, storage, parent, wanted,
                              PendingFolder{local_dir->place(), {}, 0, false, 0, std::nullopt}, local_dir->path(), stop);
}

// One run's fixed inputs and counters.
struct Run {
  const Device& device;
  const mtp::StorageInfo& storage;  // looked up once: its free space serves the whole run
  std::uint64_t storage_id;
  bool include_hidden;
  bool verify;
  const ProgressSender& progress;
  const FileSender& files_out;
  std::vector<PendingFolder> stack;
  TreeTransferResult result;
  LocalFolder::Ptr current;  // the one local folder below the top held open: the last one read
  TreeStop& stop;  // told where the run stopped

  // Fills the device folder `folder` from its local folder.
  Status fill(const PendingFolder& folder) {
    auto local = open_local(folder, current);
    if (!local && vanished(local.error())) {
      // Moved out of its folder or removed since it was listed: skipped as a vanished file is.
      log(device.env().log(), Level::Warn, kTransferTarget,
          "a local folder was moved away or removed while the Upload ran and was skipped",
          {{"reason", Display{local.error().display()}}});
      ++result.skipped;
      return {};
    }
    if (!local) return fail(local.error());
    current = *local;
    // This folder's names are checked and taken by one upload at a time.
    auto turn = device.core().folder_locks().take(storage.id, folder.handle, device.cancel());
    if (!turn) return fail(turn.error());
    ExistingNames map;
    if (!folder.created || turn->turn() != folder.turns_at_creation) {
      auto existing = existing_names(device, storage, folder.handle);
      if (!existing) return fail(existing.error());
      map = std::move(*existing);
      tidy_merged_folder(device, map);
    }
    std::set<std::string> taken = names_of(map);
    const ParentDescription description = describe_object(device, storage, folder.handle);
    auto names = (*local)->entry_names();
    if (!names) {
      const auto* io = names.error().get<EngineError::Io>();
      return fail(io ? io_at((*local)->path(), io->code) : names.error());
    }

    for (const std::string& name : *names) {
      if (auto c = device.cancel().check(); !c) return c;
      if (!is_valid_utf8(name)) {
        ++result.skipped;
        continue;
      }
      if (!include_hidden && is_hidden(name)) continue;
      const fs::path path = (*local)->path() / name;
      auto st = lstat_at(**local, name);
      if (!st && vanished(st.error())) {
        skip_unreadable(name, path, st.error());
        continue;
      }
      if (!st) return fail(st.error());
      if (S_ISLNK(st->st_mode)) {
        ++result.skipped;
        continue;
      }
      const std::string safe = sanitize_filename(name);
      const auto found = map.find(safe);
      if (S_ISDIR(st->st_mode)) {
        if (found != map.end()) {
          if (found->second.is_folder) {
            stack.push_back({(*local)->place(), name, found->second.handle, false, 0, identity_of(*st)});
          } else {
            result.skipped += count_files_below(device, *local, name, include_hidden);
          }
          continue;
        }
        const std::string fresh = unique_name(taken, safe);
        auto made = create_device_folder(device, storage, folder.handle, fresh,
                                         PendingFolder{(*local)->place(), name, 0, false, 0, identity_of(*st)}, path,
                                         stop);
        if (!made) return fail(made.error());
        taken.insert(fresh);
        stack.push_back(std::move(*made));
        continue;
      }
      // Pipes, sockets and devices are never opened: reading one could block for ever.
      if (!S_ISREG(st->st_mode) || found != map.end()) {
        ++result.skipped;
        continue;
      }
      // Opened here, beneath its folder and never through a link; the upload and its check
      // read this very file.
      auto opened = open_regular(**local, name, *st);
      if (opened && !*opened) {
        ++result.skipped;
        continue;
      }
      const std::string fresh = unique_name(taken, safe);
      const auto size = static_cast<std::uint64_t>(st->st_size);
      const std::uint64_t id = result.next_transfer_id;
      const auto file_failed = [&](const EngineError& error) {
        if (!error.is<EngineError::Cancelled>()) stop.file = TransferredFile{id, name, size, path_text(path)};
        return fail(error);
      };
      if (auto space = check_free_space(storage, size, fresh); !space) return file_failed(space.error());
      const LocalFile file(path, opened ? opened->get() : -1);
      auto uploaded = opened ? upload_then_name(device, storage, folder.handle, file, description, fresh,
                                                device.cancel(), storage_id, size, progress, id)
                             : Result<UploadedObject>(fail(opened.error()));
      if (!uploaded && uploaded.error().is<EngineError::Io>()) {
        // The local file could not be opened: one unreadable file does not end the upload.
        skip_unreadable(name, path, uploaded.error());
        continue;
      }
      if (!uploaded) return file_failed(uploaded.error());
      const TransferredFile done{id, fresh, uploaded->bytes, path_text(path)};
      if (auto checked = verify_upload(device, storage_id, uploaded->handle, uploaded->bytes, file, verify); !checked) {
        const EngineError& why = checked.error();
        if (why.is<EngineError::SizeMismatch>() || why.is<EngineError::ChecksumMismatch>()) return file_failed(why);
        if (why.is<EngineError::Io>()) {
          // The local file changed or could not be read back: skipped like one that vanished,
          // and no copy of it stays under its name.
          (void)delete_object(device, uploaded->handle);
          skip_unreadable(name, path, why);
          continue;
        }
        // The Device took every byte under the final name before the check was cut off (the
        // Device gone, a stop, a request unanswered): the file is done, though unchecked.
        log(device.env().log(), Level::Warn, kTransferTarget,
            "a file is on the Device under its name with all its bytes but could not be checked",
            {{"file", fresh}, {"reason", Display{why.display()}}});
        finished(done, taken);
        stop.unchecked = done;
        return fail(why);
      }
      finished(done, taken);
    }
    return {};
  }

  // A file that has its final name and its bytes on the Device.
  void finished(const TransferredFile& done, std::set<std::string>& taken) {
    if (files_out) files_out->send(done);
    taken.insert(done.name);
    ++result.next_transfer_id;
    ++result.files;
  }

  void skip_unreadable(const std::string& name, const fs::path& path, const EngineError& why) {
    log(device.env().log(), Level::Warn, kTransferTarget, "a local file could not be read and was skipped",
        {{"file", name}, {"path", path_text(path)}, {"reason", Display{why.display()}}});
    ++result.skipped;
  }
};

}  // namespace

Result<ExistingNames> existing_names(const Device& device, const mtp::StorageInfo& storage,
                                     std::optional<std::uint64_t> folder) {
  auto listing = list_for_name_check(device, storage, folder);
  if (!listing) return fail(listing.error());
  ExistingNames names;
  for (const auto& object : *listing) names[object.name] = ExistingObject{object.handle, object.is_folder()};
  return names;
}

namespace {

// The upload itself; `stop` is told where it stopped.
Result<TreeTransferResult> upload(const Device& device, std::uint64_t storage_id, std::optional<std::uint64_t> parent,
                                  const fs::path& local_dir, TreeCollision collision, bool include_hidden, bool verify,
                                  const ProgressSender& progress, const FileSender& files_out,
                                  std::uint64_t first_transfer_id, TreeStop& stop) {
  const fs::path dir = without_trailing_slash(local_dir);
  auto st = lstat_of(dir);
  if (!st) return fail(st.error());
  if (S_ISLNK(st->st_mode)) return fail(is_a_link(local_dir));
  if (!S_ISDIR(st->st_mode)) {
    return fail(
        EngineError::invalid_path(fmt::format("{} is a file; upload_file handles those", path_text(local_dir))));
  }
  auto component = folder_name_or_invalid(last_component_utf8(dir), local_dir);
  if (!component) return fail(component.error());
  const std::string name = sanitize_filename(*component);
  auto opened = LocalFolder::open_no_link(dir);
  if (!opened) {
    const auto* io = opened.error().get<EngineError::Io>();
    if (io && io->code == ELOOP) return fail(is_a_link(local_dir));
    return fail(opened.error());
  }

  auto storage = timed_storage(device, storage_id);
  if (!storage) return fail(storage.error());
  auto top = top_folder(device, *storage, parent, *opened, name, collision, stop);
  if (!top) return fail(top.error());

  Run run{device, *storage, storage_id, include_hidden, verify, progress, files_out, {std::move(*top)}, {}, *opened, stop};
  run.result.next_transfer_id = first_transfer_id;
  while (!run.stack.empty()) {
    PendingFolder folder = std::move(run.stack.back());
    run.stack.pop_back();
    if (auto filled = run.fill(folder); !filled) {
      stop.files = run.result.files;
      return fail(filled.error());
    }
  }
  return run.result;
}

}  // namespace

TreeOutcome upload_tree(const Device& device, std::uint64_t storage_id, std::optional<std::uint64_t> parent,
                        const fs::path& local_dir, TreeCollision collision, bool include_hidden, bool verify,
                        const ProgressSender& progress, const FileSender& files_out, std::uint64_t first_transfer_id) {
  TreeStop stop;
  auto uploaded = upload(device, storage_id, parent, local_dir, collision, include_hidden, verify, progress, files_out,
                         first_transfer_id, stop);
  if (uploaded) return std::move(*uploaded);
  return tl::unexpected(TreeStopped{std::move(uploaded.error()), std::move(stop), {}});
}

}  // namespace porvale::engine

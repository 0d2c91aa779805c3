#include "porvale/engine/cross_move.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "fetch.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/verify.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

// A failure whose words say what was kept and where.
tl::unexpected<EngineError> fail_keeping(const CrossMoveArgs& args, EngineError error, std::string remains) {
  if (args.remains) *args.remains = std::move(remains);
  return fail(std::move(error));
}

// Whether a failed check found the copy different, rather than being unable to finish.
bool copy_differs(const EngineError& error) {
  return error.is<EngineError::ChecksumMismatch>() || error.is<EngineError::SizeMismatch>();
}

// The checks a moved copy passes before the device's Object may go: the byte count against
// the size reported before the copy and against the file's own length, the digests when
// asked, and the bytes on stable storage.
Status check_copy(const Device& device, const CrossMoveArgs& args, Fetched& fetched, std::uint64_t expected) {
  if (fetched.bytes != expected) return fail(EngineError::SizeMismatch{expected, fetched.bytes});
  auto length = fetched.file.length();
  if (!length) return fail(length.error());
  if (*length != fetched.bytes) return fail(EngineError::SizeMismatch{fetched.bytes, *length});
  if (args.verify) {
    if (auto v = verify_against_device(device, fetched.file.contents(), args.storage_id, *args.handle, expected); !v) {
      return v;
    }
  }
  return {};
}

Result<MovedFile> move_to_computer(const Device& device, CrossMoveArgs& args) {
  auto storage = timed_storage(device, args.storage_id);
  if (!storage) return fail(storage.error());
  auto info = object_info(device, *args.handle);
  if (!info) return fail(info.error());
  const std::uint64_t expected = info->size;

  const LocalTarget rule = args.overwrite ? LocalTarget::Replace : LocalTarget::FreshName;
  auto fetched = fetch_object(device, args.storage_id, *args.handle, args.local_path, rule, args.progress,
                              args.transfer_id);
  args.progress.reset();
  if (!fetched) return fail(fetched.error());
  if (auto checked = check_copy(device, args, *fetched, expected); !checked) {
    // The complete copy stays where it replaces nothing; the Object stays on the device.
    const bool kept = fetched->file.keep_without_replacing();
    const std::string where = path_text(fetched->file.target());  // a fresh name may have moved on
    if (!kept) {
      return fail_keeping(args, checked.error(),
                          fmt::format("The Object stays on the Device and the copy was removed; the file already at "
                                      "{} is untouched.",
                                      where));
    }
    const char* why = copy_differs(checked.error()) ? "did not match it" : "could not be checked";
    return fail_keeping(args, checked.error(),
                        fmt::format("The Object stays on the Device; the copy, which {}, was kept at {}.", why, where));
  }
  if (auto synced = fetched->file.sync(); !synced) {
    return fail_keeping(args, synced.error(), "The Object stays on the Device and the copy was removed.");
  }
  auto placed = fetched->file.commit();
  if (!placed) {
    // A copy put in place in a folder that moved meanwhile is kept, and the error says where.
    return fail_keeping(args, placed.error(),
                        fetched->file.placed() ? "The Object stays on the Device."
                                               : "The Object stays on the Device and the copy was removed.");
  }
  if (auto synced = fetched->file.sync_folder(); !synced) {
    return fail_keeping(args, synced.error(),
                        fmt::format("The Object stays on the Device; the copy is at {}.", path_text(*placed)));
  }

  // The Object goes only while the copy is where the answer says.
  if (auto here = fetched->file.check_placed(); !here) {
    return fail_keeping(args, here.error(), "The Object stays on the Device.");
  }
  auto deleted = delete_object(device, *args.handle);
  if (!deleted) {
    return fail_keeping(args, deleted.error(),
                        fmt::format("The copy at {} is complete, but the Object could not be deleted and stays on the "
                                    "Device too.",
                                    path_text(*placed)));
  }
  return MovedFile{fetched->bytes, std::move(*placed)};
}

// What identifies the local file that is sent: the same file (device and inode) with the
// same size and modification time is taken as unchanged.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

Result<FileIdentity> identity_of(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(EngineError::io(errno));
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The Object's name on the device, as the upload derives it.
std::string device_name(const fs::path& local_path) {
  auto component = last_component_utf8(local_path);
  return sanitize_filename(component.value_or(""));
}

Result<MovedFile> move_to_device(const Device& device, CrossMoveArgs& args) {
  // Taken before the upload reads the file: whatever changes it from here on is noticed.
  auto before = identity_of(args.local_path);
  auto uploaded = upload_file(device, args.storage_id, args.dest_parent, args.local_path, args.overwrite,
                              std::move(args.progress), args.transfer_id);
  if (!uploaded) return fail(uploaded.error());
  const std::string local = path_text(args.local_path);
  const std::string name = device_name(args.local_path);
  if (auto v = verify_upload(device, args.storage_id, uploaded->handle, uploaded->bytes, args.local_path, args.verify);
      !v) {
    const char* why = copy_differs(v.error()) ? "did not match it" : "could not be checked";
    return fail_keeping(args, v.error(),
                        fmt::format("Your file stays at {}; the copy on the Device, {}, {} and was kept.", local,
                                    name, why));
  }

  auto now = identity_of(args.local_path);
  if (!now) {
    return fail_keeping(args, now.error(),
                        fmt::format("The copy on the Device, {}, passed its check; your file was no longer found at {}.",
                                    name, local));
  }
  // A file written to while it was sent holds bytes the device never got: it stays.
  if (!before || *now != *before || static_cast<std::uint64_t>(now->size) != uploaded->bytes) {
    log(device.env().log(), Level::Warn, kTransferTarget, "the moved file changed while it was sent, so it was kept",
        {{"file", name}, {"path", local}});
    return fail_keeping(args, EngineError::other(fmt::format("{} changed while it was being moved", local)),
                        fmt::format("Your file was kept at {} as it is now; the copy on the Device, {}, holds it as "
                                    "it was sent.",
                                    local, name));
  }
  if (::unlink(args.local_path.c_str()) != 0) {
    const int err = errno;
    return fail_keeping(args, EngineError::io(err),
                        fmt::format("The copy on the Device, {}, passed its check, but your file could not be deleted "
                                    "and stays at {}.",
                                    name, local));
  }
  return MovedFile{uploaded->bytes, args.local_path};
}

}  // namespace

Result<MovedFile> cross_move_file(const Device& device, CrossMoveArgs args) {
  if (args.remains) args.remains->clear();
  switch (args.direction) {
    case Direction::Move:
      return fail(EngineError::invalid_path("Move is not a standalone direction; use Upload or Download"));
    case Direction::Download:
      if (!args.handle) return fail(EngineError::invalid_path("Download move requires an object handle"));
      return move_to_computer(device, args);
    case Direction::Upload:
      return move_to_device(device, args);
  }
  return fail(EngineError::invalid_path("Move is not a standalone direction; use Upload or Download"));
}

}  // namespace porvale::engine

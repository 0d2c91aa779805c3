#include "porvale/engine/cross_move.hpp"

#include <unistd.h>

#include <cerrno>

#include "fetch.hpp"
#include "port_ids.hpp"
#include "porvale/engine/upload.hpp"
#include "porvale/engine/verify.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

// The checks a moved copy passes before the device's Object may go: the byte count against
// the size reported before the copy and against the file's own length, the digests when
// asked, and the bytes on stable storage.
Status check_copy(const Device& device, const CrossMoveArgs& args, Fetched& fetched, std::uint64_t expected) {
  if (fetched.bytes != expected) return fail(EngineError::SizeMismatch{expected, fetched.bytes});
  auto length = fetched.file.length();
  if (!length) return fail(length.error());
  if (*length != fetched.bytes) return fail(EngineError::SizeMismatch{fetched.bytes, *length});
  if (args.verify) {
    if (auto v = verify_against_device(device, fetched.file.path(), args.storage_id, *args.handle, expected); !v) {
      return v;
    }
  }
  return {};
}

Result<MovedFile> move_to_computer(const Device& device, CrossMoveArgs& args) {
  auto storage = timed_storage(device, args.storage_id);
  if (!storage) return fail(storage.error());
  auto object = port_id(*args.handle);
  if (!object) return fail(object.error());
  auto info = device.core().run([&](mtp::Session& s) { return s.object_info(*object); });
  if (!info) return fail(info.error());
  const std::uint64_t expected = info->size;

  const LocalTarget rule = args.overwrite ? LocalTarget::Replace : LocalTarget::FreshName;
  auto fetched = fetch_object(device, args.storage_id, *args.handle, args.local_path, rule, args.progress,
                              args.transfer_id);
  args.progress.reset();
  if (!fetched) return fail(fetched.error());
  if (auto checked = check_copy(device, args, *fetched, expected); !checked) {
    // The complete copy stays where it replaces nothing; the Object stays on the device.
    fetched->file.keep_without_replacing();
    return fail(checked.error());
  }
  if (auto synced = fetched->file.sync(); !synced) return fail(synced.error());
  auto placed = fetched->file.commit();
  if (!placed) return fail(placed.error());
  if (auto synced = sync_folder(placed->parent_path()); !synced) return fail(synced.error());

  auto deleted = device.core().run([&](mtp::Session& s) { return s.delete_object(*object); });
  if (!deleted) return fail(deleted.error());
  return MovedFile{fetched->bytes, std::move(*placed)};
}

Result<MovedFile> move_to_device(const Device& device, CrossMoveArgs& args) {
  auto uploaded = upload_file(device, args.storage_id, args.dest_parent, args.local_path, args.overwrite,
                              std::move(args.progress), args.transfer_id);
  if (!uploaded) return fail(uploaded.error());
  if (auto v = verify_upload(device, args.storage_id, uploaded->handle, uploaded->bytes, args.local_path, args.verify);
      !v) {
    return fail(v.error());
  }
  if (::unlink(args.local_path.c_str()) != 0) return fail(EngineError::io(errno));
  return MovedFile{uploaded->bytes, args.local_path};
}

}  // namespace

Result<MovedFile> cross_move_file(const Device& device, CrossMoveArgs args) {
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

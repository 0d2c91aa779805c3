// The folder-tree download: a depth-first walk of a device folder with an explicit stack,
// folders made locally as they are taken from the stack, files downloaded under fresh
// names one after another.
#include "porvale/engine/download_tree.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "porvale/engine/download.hpp"
#include "porvale/engine/names.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

// How often a folder name is chosen again when another writer takes it first.
constexpr int kFolderAttempts = 100;

struct PendingFolder {
  std::uint64_t handle = 0;
  fs::path path;
};

// Makes a new folder at `wanted`, or at its next free name when that is taken by the time
// the folder is made (mkdir never reuses an existing entry, a link included), together with
// any missing ancestors. Returns the folder made.
Result<fs::path> make_fresh_folder(const fs::path& wanted) {
  if (wanted.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(wanted.parent_path(), ec);
    if (ec) return fail(EngineError::io(ec.value()));
  }
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    fs::path path = unique_path(wanted);
    if (::mkdir(path.c_str(), 0777) == 0) return path;
    if (errno != EEXIST) return fail(EngineError::io(errno));
  }
  return fail(EngineError::io(EEXIST));
}

bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// A local name refused for its length or its bytes (a file system with a shorter limit or
// a stricter encoding than the usual one).
bool is_refused_name(const EngineError& error) {
  const auto* io = error.get<EngineError::Io>();
  return io && (io->code == ENAMETOOLONG || io->code == EILSEQ);
}

}  // namespace

Result<TreeTransferResult> download_tree(const Device& device, std::uint64_t storage_id, std::uint64_t folder_handle,
                                         const std::string& name, const fs::path& local_dir, bool include_hidden,
                                         bool verify, const ProgressSender& progress, const FileSender& files_out,
                                         std::uint64_t first_transfer_id) {
  std::vector<PendingFolder> stack{{folder_handle, unique_path(local_dir / sanitize_filename(name))}};
  // Every folder handle is entered once: a device reporting a folder inside itself would
  // otherwise keep the walk going and the local folders growing deeper without end.
  std::set<std::uint64_t> entered{folder_handle};
  TreeTransferResult result;
  result.next_transfer_id = first_transfer_id;
  std::optional<fs::path> root;

  while (!stack.empty()) {
    PendingFolder folder = std::move(stack.back());
    stack.pop_back();
    auto made = make_fresh_folder(folder.path);
    if (!made) return fail(made.error());
    const fs::path& path = *made;
    if (!root) root = path;

    auto listing = device.walk_counted(storage_id, folder.handle);
    if (!listing) return fail(listing.error());
    result.skipped += listing->undescribed;

    for (const FileEntry& entry : listing->entries) {
      if (auto c = device.cancel().check(); !c) return fail(c.error());
      if (!include_hidden && is_hidden(entry.name)) continue;
      const fs::path target = path / sanitize_filename(entry.name);
      if (entry.is_folder) {
        if (!entered.insert(entry.handle).second) return fail(EngineError::other(std::string(kFolderInsideItself)));
        stack.push_back({entry.handle, target});
        continue;
      }
      const std::uint64_t id = result.next_transfer_id;
      auto file = download_to(device, storage_id, entry.handle, unique_path(target), LocalTarget::FreshName, verify,
                              progress, id);
      if (!file && is_refused_name(file.error())) {
        // One name this file system will not take does not end the folder.
        log(device.env().log(), Level::Warn, kTransferTarget, "a file was skipped: its name cannot be used here",
            {{"file", entry.name}, {"reason", Display{file.error().display()}}});
        ++result.skipped;
        continue;
      }
      if (!file) return fail(file.error());
      if (files_out) files_out->send(TransferredFile{id, entry.name, file->bytes, path_text(file->path)});
      ++result.next_transfer_id;
      ++result.files;
    }
  }
  result.root_path = root ? path_text(*root) : std::string();
  return result;
}

}  // namespace porvale::engine

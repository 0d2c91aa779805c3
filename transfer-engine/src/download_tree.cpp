// The folder-tree download: a depth-first walk of a device folder with an explicit stack,
// folders made locally as they are taken from the stack, files downloaded under fresh
// names one after another, all relative to the descriptors of the folders already open.
#include "porvale/engine/download_tree.hpp"

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fetch.hpp"
#include "local_folder.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/names.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

// A folder still to copy: the local folder it goes in (held without a descriptor) and the
// name it should get there.
struct PendingFolder {
  std::uint64_t handle = 0;
  LocalFolder::Place parent;
  std::string name;
};

bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// A local name refused for its length or its bytes (a file system with a shorter limit or
// a stricter encoding than the usual one).
bool is_refused_name(const EngineError& error) {
  const auto* io = error.get<EngineError::Io>();
  return io && (io->code == ENAMETOOLONG || io->code == EILSEQ);
}

// The chosen folder that could not be made or opened, as the page names it: a file at its
// path, or on the way to it, makes it no folder at all.
FailedFolder chosen_failure(const fs::path& local_dir, const EngineError& error) {
  const auto* io = error.get<EngineError::Io>();
  const bool not_a_folder = io && (io->code == ENOTDIR || io->code == EEXIST);
  fs::path named = local_dir;
  while (named.has_relative_path() && named.filename().empty()) named = named.parent_path();
  return FailedFolder{path_text(named.filename()), path_text(local_dir), error.cause(),
                      not_a_folder ? FailedFolderKind::ChosenNotAFolder : FailedFolderKind::ChosenUnusable};
}

// The walk itself; `destination` is the folder the user chose, open. `root` receives the
// new top folder, kept open to the end, so that where it went can be told.
Result<TreeTransferResult> walk(const Device& device, std::uint64_t storage_id, std::uint64_t folder_handle,
                                const std::string& name, const LocalFolder::Ptr& destination, bool include_hidden,
                                bool verify, const ProgressSender& progress, const FileSender& files_out,
                                std::uint64_t first_transfer_id, LocalFolder::Ptr& root, TreeStop& stop) {
  std::vector<PendingFolder> stack{{folder_handle, destination->place(), sanitize_filename(name)}};
  // Every folder handle is entered once: a device reporting a folder inside itself would
  // otherwise keep the walk going and the local folders growing deeper without end.
  std::set<std::uint64_t> entered{folder_handle};
  TreeTransferResult result;
  result.next_transfer_id = first_transfer_id;
  // The one folder below the destination held open besides the new top one: the one being filled.
  LocalFolder::Ptr current = destination;

  while (!stack.empty()) {
    PendingFolder pending = std::move(stack.back());
    stack.pop_back();
    auto parent = LocalFolder::reopen(pending.parent, current);
    if (!parent) return fail(parent.error());
    auto made = (*parent)->make_child(pending.name);
    if (!made) {
      // The system refused the folder (a moved destination says so in its own words).
      if (made.error().is<EngineError::Io>()) {
        stop.folder = FailedFolder{pending.name, path_text((*parent)->path() / pending.name), made.error().cause()};
      }
      return fail(made.error());
    }
    current = std::move(*made);
    parent->reset();
    const LocalFolder::Ptr folder = current;
    if (!root) root = folder;

    auto listing = device.walk_counted(storage_id, pending.handle);
    if (!listing) return fail(listing.error());
    result.skipped += listing->undescribed;

    for (const FileEntry& entry : listing->entries) {
      if (auto c = device.cancel().check(); !c) return fail(c.error());
      if (!include_hidden && is_hidden(entry.name)) continue;
      const std::string local_name = sanitize_filename(entry.name);
      if (entry.is_folder) {
        if (!entered.insert(entry.handle).second) return fail(EngineError::other(std::string(kFolderInsideItself)));
        stack.push_back({entry.handle, folder->place(), local_name});
        continue;
      }
      const std::uint64_t id = result.next_transfer_id;
      auto file = download_into(device, storage_id, entry.handle, LocalDestination(folder, local_name),
                                LocalTarget::FreshName, verify, progress, id);
      if (!file && is_refused_name(file.error())) {
        // One name this file system will not take does not end the folder.
        log(device.env().log(), Level::Warn, kTransferTarget, "a file was skipped: its name cannot be used here",
            {{"file", entry.name}, {"reason", Display{file.error().display()}}});
        ++result.skipped;
        continue;
      }
      if (!file) {
        if (!file.error().is<EngineError::Cancelled>()) {
          stop.file = TransferredFile{id, entry.name, entry.size, path_text(folder->path() / local_name)};
        }
        return fail(file.error());
      }
      if (files_out) files_out->send(TransferredFile{id, entry.name, file->bytes, path_text(file->path)});
      ++result.next_transfer_id;
      ++result.files;
      stop.files = result.files;
    }
  }
  // The answer names the new folder only while it is where it was made.
  if (root) {
    if (auto here = root->check_in_place(); !here) return fail(here.error());
  }
  result.root_path = root ? path_text(root->path()) : std::string();
  return result;
}

}  // namespace

TreeOutcome download_tree(const Device& device, std::uint64_t storage_id, std::uint64_t folder_handle,
                          const std::string& name, const fs::path& local_dir, bool include_hidden, bool verify,
                          const ProgressSender& progress, const FileSender& files_out,
                          std::uint64_t first_transfer_id) {
  TreeStop stop;
  // The destination as the user chose it (made when missing); everything below it is
  // reached through descriptors.
  auto destination = LocalFolder::open_chosen(local_dir, /*create=*/true);
  if (!destination) {
    if (destination.error().is<EngineError::Io>()) stop.folder = chosen_failure(local_dir, destination.error());
    return tl::unexpected(TreeStopped{std::move(destination.error()), std::move(stop), {}});
  }
  LocalFolder::Ptr root;
  auto walked = walk(device, storage_id, folder_handle, name, *destination, include_hidden, verify, progress,
                     files_out, first_transfer_id, root, stop);
  if (walked) return std::move(*walked);
  // Whatever ended the walk, the files already written went wherever the destination went,
  // or, with the destination in place, wherever the new folder that holds them went.
  std::string remains;
  if (!(*destination)->start_in_place()) {
    const auto now = (*destination)->start_now();
    remains = now ? fmt::format("Files already written are now in {}.", path_text(*now))
                  : std::string("Files already written went with it, and where it is now could not be found.");
  } else if (root && !root->check_in_place()) {
    const auto now = root->now();
    remains = now ? fmt::format("Files already written are now in {}.", path_text(*now))
                  : fmt::format("Files already written went with {}, and where it is now could not be found.",
                                path_text(root->path()));
  }
  return tl::unexpected(TreeStopped{std::move(walked.error()), std::move(stop), std::move(remains)});
}

}  // namespace porvale::engine

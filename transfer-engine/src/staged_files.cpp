/*
 * Keeps a mutex-guarded record of files still being written, so that one call can remove them all.
 * Adding a file duplicates the caller's descriptors and returns an Entry that shares ownership of
 * the record. Releasing the Entry closes the duplicates and leaves the file on disk; remove_all
 * deletes the files first.
 */
#include "porvale/engine/staged_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "own_file_removal.hpp"
#include "porvale/engine/scratch.hpp"

namespace porvale::engine {

StagedFiles::Entry::Entry(Entry&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

StagedFiles::Entry& StagedFiles::Entry::operator=(Entry&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void StagedFiles::Entry::release() {
  // Both fields are emptied first, so a second release does nothing; the exchanged pointer keeps
  // the record alive until drop returns.
  if (owner_) std::exchange(owner_, nullptr)->drop(std::exchange(id_, 0));
}

StagedFiles::Entry StagedFiles::add(int folder_fd, int file_fd, std::string name, std::string target) {
  const int folder = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  // When duplication fails the file goes unrecorded: the caller gets an empty Entry, whose release
  // does nothing.
  if (folder < 0) return {};
  const int file = ::fcntl(file_fd, F_DUPFD_CLOEXEC, 0);
  if (file < 0) {
    ::close(folder);
    return {};
  }
  std::lock_guard lk(mu_);
  const std::uint64_t id = next_id_++;
  files_.emplace(id, File{folder, file, std::move(name), std::move(target)});
  return Entry(shared_from_this(), id);
}

namespace {

// Removes the entry `name` of `folder` when it is the open file `file` itself (not a link
// to it, not another file under its name).
bool remove_if_itself(int folder, int file, const std::string& name, const std::string& target) {
  struct stat opened{};
  if (::fstat(file, &opened) != 0) return false;
  const std::string aside = local_scratch_name(target.empty() ? name : target, scratch_token());
  return remove_own_file(folder, name, aside, opened.st_dev, opened.st_ino);
}

}  // namespace

std::size_t StagedFiles::remove_all() {
  std::lock_guard lk(mu_);
  std::size_t removed = 0;
  for (auto& [id, file] : files_) {
    // Removal comes before closing: while the descriptor is open, the file's inode number cannot
    // pass to another file.
    if (remove_if_itself(file.folder_fd, file.file_fd, file.name, file.target)) ++removed;
    close_file(file);
  }
  files_.clear();
  return removed;
}

std::size_t StagedFiles::size() const {
  std::lock_guard lk(mu_);
  return files_.size();
}

void StagedFiles::close_file(const File& file) {
  ::close(file.folder_fd);
  ::close(file.file_fd);
}

void StagedFiles::drop(std::uint64_t id) {
  std::lock_guard lk(mu_);
  const auto found = files_.find(id);
  // An Entry released after remove_all still carries its id and finds nothing here.
  if (found == files_.end()) return;
  close_file(found->second);
  files_.erase(found);
}

StagedFiles::~StagedFiles() {
  // Only descriptors are closed; files still recorded stay on disk.
  for (auto& [id, file] : files_) close_file(file);
}

}  // namespace porvale::engine

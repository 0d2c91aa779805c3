#include "porvale/engine/staged_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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
  if (owner_) std::exchange(owner_, nullptr)->drop(std::exchange(id_, 0));
}

StagedFiles::Entry StagedFiles::add(int folder_fd, std::string name) {
  const int dup = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return {};
  std::lock_guard lk(mu_);
  const std::uint64_t id = next_id_++;
  files_.emplace(id, File{dup, std::move(name)});
  return Entry(shared_from_this(), id);
}

std::size_t StagedFiles::remove_all() {
  std::lock_guard lk(mu_);
  std::size_t removed = 0;
  for (auto& [id, file] : files_) {
    if (::unlinkat(file.folder_fd, file.name.c_str(), 0) == 0) ++removed;
    ::close(file.folder_fd);
  }
  files_.clear();
  return removed;
}

std::size_t StagedFiles::size() const {
  std::lock_guard lk(mu_);
  return files_.size();
}

void StagedFiles::drop(std::uint64_t id) {
  std::lock_guard lk(mu_);
  const auto found = files_.find(id);
  if (found == files_.end()) return;
  ::close(found->second.folder_fd);
  files_.erase(found);
}

StagedFiles::~StagedFiles() {
  for (auto& [id, file] : files_) ::close(file.folder_fd);
}

}  // namespace porvale::engine

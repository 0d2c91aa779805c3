#include "porvale/engine/local_leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "porvale/engine/scratch.hpp"

namespace porvale::engine {
namespace {

using Found = std::map<std::string, std::vector<std::string>, std::less<>>;

// The local scratch names in the folder, by the stem they carry; none when it cannot be read.
std::optional<Found> read_leftovers(int dir) {
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::nullopt;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return std::nullopt;
  }
  Found found;
  while (const dirent* e = ::readdir(entries)) {
    const std::string_view name = e->d_name;
    if (auto stem = local_scratch_stem_in(name)) found[std::string(*stem)].emplace_back(name);
  }
  ::closedir(entries);
  return found;
}

}  // namespace

void LocalLeftovers::sweep(int dir, dev_t dev, ino_t ino, std::string_view target, const Remove& remove) {
  const std::string_view stem = local_scratch_stem(target);
  const std::pair key{dev, ino};
  std::vector<std::string> names;
  {
    std::unique_lock lk(mu_);
    auto known = folders_.find(key);
    if (known == folders_.end()) {
      // Read without the lock: a slow folder holds up no download into another one.
      lk.unlock();
      auto found = read_leftovers(dir);
      if (!found) return;
      lk.lock();
      known = folders_.find(key);
      if (known == folders_.end()) {
        if (folders_.size() >= kFoldersRemembered) folders_.clear();
        known = folders_.emplace(key, std::move(*found)).first;
      }
    }
    auto of_target = known->second.find(stem);
    if (of_target == known->second.end()) return;
    names = std::move(of_target->second);
    known->second.erase(of_target);
  }
  std::vector<std::string> held;
  for (auto& name : names) {
    if (!remove(name)) held.push_back(std::move(name));
  }
  if (held.empty()) return;
  // Still written by a download that runs: looked at again when the target comes next.
  std::lock_guard lk(mu_);
  auto known = folders_.find(key);
  if (known == folders_.end()) return;
  auto& kept = known->second[std::string(stem)];
  kept.insert(kept.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
}

}  // namespace porvale::engine

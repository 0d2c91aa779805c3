// The hidden siblings (".N.pv-part-<token>") that downloads which died left in the local
// folders this process downloads into. A folder is read for them once, the first time a
// download of this process stages a file in it; each download then removes, of what that
// reading found, the siblings of its own target that nobody holds and that carry the mark
// the program gives each one it makes. Reading the folder for
// every file would make each download cost more the fuller its folder is, and a selection
// of thousands of files cost the square of its size. A sibling left after that reading
// can only come from a download of another process that died meanwhile (this process's
// own are held locked until they are placed or removed): it stays for a later reading.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace porvale::engine {

class LocalLeftovers {
 public:
  // Says whether the sibling `name` is gone (removed now, or no longer there); one still
  // held by a download that runs is not.
  using Remove = std::function<bool(const std::string& name)>;

  // Offers `remove` the leftover siblings of `target` in the open folder `dir` (device
  // `dev`, inode `ino`), reading the folder first when it has not been read yet. A folder
  // that cannot be read offers nothing and is read again next time.
  void sweep(int dir, dev_t dev, ino_t ino, std::string_view target, const Remove& remove);

  // How many folders are remembered before the memory starts afresh (each one is then
  // read again on its next download).
  static constexpr std::size_t kFoldersRemembered = 4096;

 private:
  // The leftover names of one folder, by the stem they carry.
  using Found = std::map<std::string, std::vector<std::string>, std::less<>>;

  std::mutex mu_;
  std::map<std::pair<dev_t, ino_t>, Found> folders_;
};

}  // namespace porvale::engine

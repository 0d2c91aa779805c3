// The names of the folders a session uploads into, read once and kept, so that a run
// of one-file uploads into one folder does not read the whole folder again for each file.
//
// The rule, and why it cannot give a name twice: every change a session makes to a
// folder's names (an upload, a folder upload, a new folder, a rename, a move in or out,
// the repair of a scratch name) is made under that folder's turn (FolderLocks), and every
// turn taken counts. The names are kept together with the number of the turn under which
// they were read or last added to, and an upload trusts them only under the very next
// turn of that folder: then no other command of the session has touched the folder in
// between. They are trusted only to say that a name is free; a name they hold, or a
// scratch name of it, sends the upload to the folder itself, as does anything else the
// kept names cannot answer (a removal elsewhere only ever makes them hold too much). A
// failed upload forgets them, and so does the session's end: they live in the session, so
// a reconnection starts with none. What the Device itself may add, no turn tells: the names
// are kept for kKeptAtLeast after they were read, or four times as long as reading them
// took when that is longer, so that on a slow Device reading the folder never costs more
// than a fifth of a run's time; after that the folder is read again.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "porvale/engine/clock.hpp"
#include "porvale/engine/folder_locks.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

class FolderNames {
 public:
  static constexpr Duration kKeptAtLeast = std::chrono::seconds(5);
  static constexpr int kReadCostFactor = 4;

  // Whether `name` is free in the turn's folder by the names kept: false whenever the names
  // may not be trusted under this turn at `now` (see above), or hold `name` or a scratch
  // name of it.
  [[nodiscard]] bool known_free(const FolderLocks::Held& turn, TimePoint now, const std::string& name) const;
  // Keeps the names of the Objects of `listing`, folders' too, the turn's folder as read
  // from `started` to `ended`.
  void keep(const FolderLocks::Held& turn, const std::vector<mtp::ObjectInfo>& listing, TimePoint started,
            TimePoint ended);
  // The upload under `turn` gave an Object `name`, and nothing else changed in the folder:
  // the names kept (when they were trusted under this turn or kept in it) hold it too, and
  // the next turn may trust them.
  void added(const FolderLocks::Held& turn, TimePoint now, const std::string& name);
  void forget(const FolderLocks::Held& turn);

 private:
  struct Kept {
    std::unordered_set<std::string> names;  // files' and folders', but no file's scratch name
    std::vector<std::string> scratch;       // scratch names, of whatever name
    std::uint64_t turn = 0;                 // the turn that read them or added to them last
    TimePoint until{};
  };
  [[nodiscard]] static bool trusted(const Kept& kept, const FolderLocks::Held& turn, TimePoint now, bool same_turn);
  static void hold(Kept& kept, const std::string& name);

  mutable std::mutex mu_;
  std::map<FolderLocks::Key, Kept> folders_;
};

}  // namespace porvale::engine

// The per-folder turn of one session's changes: "check the name, then create" runs for
// one device folder at a time, so two uploads of one new name (the page's and a folder
// upload's, or two merged folder uploads), or a new folder, a rename or a move beside
// them, cannot both find the name free and both give an Object that name. Held only
// while one folder is being checked and filled; never two at once, so holders cannot
// wait on each other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "porvale/engine/cancel.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::engine {

class FolderLocks {
 public:
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // storage id, folder (0 = the storage root)

  // The turn on one folder, given back when it ends.
  class Held {
   public:
    Held(Held&& other) noexcept : locks_(std::exchange(other.locks_, nullptr)), key_(other.key_), turn_(other.turn_) {}
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
    // How many turns on this folder came before this one.
    [[nodiscard]] std::uint64_t turn() const { return turn_; }

   private:
    friend class FolderLocks;
    Held(FolderLocks* locks, Key key, std::uint64_t turn) : locks_(locks), key_(key), turn_(turn) {}
    FolderLocks* locks_;
    Key key_;
    std::uint64_t turn_;
  };

  static Key key(std::uint64_t storage_id, std::optional<std::uint64_t> folder);

  // Waits for the folder's turn; a set `cancel` ends the wait with "Transfer cancelled".
  [[nodiscard]] Result<Held> take(std::uint64_t storage_id, std::optional<std::uint64_t> folder,
                                  const Cancel& cancel);
  // How many turns the folder has had so far. A folder this upload created, whose count
  // is still the one read at its creation, has been touched by no other upload since.
  [[nodiscard]] std::uint64_t turns(std::uint64_t storage_id, std::optional<std::uint64_t> folder) const;

 private:
  struct State {
    bool held = false;
    std::uint64_t turns = 0;
  };
  void give_back(const Key& key);

  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::map<Key, State> folders_;
};

}  // namespace porvale::engine

// The per-folder turn of one session's changes: "check the name, then change it" runs
// for one device folder at a time, so two uploads of one new name (the page's and a folder
// upload's, or two merged folder uploads), or a new folder, a rename, a move in or out or
// the listing's repair beside them, cannot both find the name free and both give an Object
// that name. Held only while a folder is being checked and changed. A command that changes
// several folders at once (a move: its sources and its destination) takes all their turns
// in one go with take_all, in the one order of the keys; every other holder holds one turn
// and waits for no other, so no two holders can wait on each other. A folder move also
// takes its storages' tree turns (tree_key) in the same go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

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
    [[nodiscard]] const Key& key() const { return key_; }

   private:
    friend class FolderLocks;
    Held(FolderLocks* locks, Key key, std::uint64_t turn) : locks_(locks), key_(key), turn_(turn) {}
    FolderLocks* locks_;
    Key key_;
    std::uint64_t turn_;
  };

  static Key key(std::uint64_t storage_id, std::optional<std::uint64_t> folder);
  // The turn of a storage's whole folder tree, held by every move of a folder on or onto
  // it: which folder lies inside which changes only then, so a move that checks where its
  // destination sits, and moves, under this turn cannot cross another into a cycle. Its
  // number is no folder's (handles are 32 bits), and it comes after that storage's folders
  // in the order of the keys.
  static Key tree_key(std::uint64_t storage_id);

  // Waits for the folder's turn; a set `cancel` ends the wait with "Transfer cancelled".
  [[nodiscard]] Result<Held> take(std::uint64_t storage_id, std::optional<std::uint64_t> folder,
                                  const Cancel& cancel);
  // The turns of all these folders, taken in the order of their keys; the caller holds none.
  [[nodiscard]] Result<std::vector<Held>> take_all(const std::set<Key>& folders, const Cancel& cancel);
  // The folder's turn when nobody holds it; nullopt at once otherwise.
  [[nodiscard]] std::optional<Held> try_take(std::uint64_t storage_id, std::optional<std::uint64_t> folder);
  // How many turns the folder has had so far. A folder this upload created, whose count
  // is still the one read at its creation, has been touched by no other upload since.
  [[nodiscard]] std::uint64_t turns(std::uint64_t storage_id, std::optional<std::uint64_t> folder) const;

 private:
  struct State {
    bool held = false;
    std::uint64_t turns = 0;
  };
  [[nodiscard]] Result<Held> take_key(const Key& key, const Cancel& cancel);
  void give_back(const Key& key);

  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::map<Key, State> folders_;
};

}  // namespace porvale::engine

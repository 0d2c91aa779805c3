// A local folder held open by its descriptor, with the way it was reached from the folder
// a walk started from. The folder-tree transfers make, open and read every folder and
// file beneath the chosen folder relative to these descriptors, one name at a time and
// never through a symbolic link, so a folder that another program swaps for a link while
// a run goes on cannot lead the run anywhere else.
//
// A walk keeps open only the folder it starts from and the folder it works in: every
// other folder is held as a Place (the names down to it, each with the device and inode
// it had when first opened) and opened again by those names when it is needed, so a
// tree as deep as the file system allows stays within the descriptor limit, and no whole
// path is ever handed to the system. A tree being read (an Upload) follows a folder that
// was renamed within its folder meanwhile; a tree being written never does: what it
// writes stays where the user chose.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "porvale/engine/error.hpp"
#include "porvale/engine/local_files.hpp"

namespace porvale::engine {

// What a folder was when it was first opened.
struct FolderIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

class LocalFolder {
 public:
  using Ptr = std::shared_ptr<const LocalFolder>;

  struct Start;
  struct Level;
  // A folder of a walk without a descriptor of its own.
  struct Place {
    std::shared_ptr<const Start> start;
    std::shared_ptr<const Level> level;  // none for the start itself
    // Fails while the start is no longer at its path, or any folder between it and this
    // one is no longer the entry it was opened as (replaced by a link, or moved away),
    // with a sentence that says so.
    [[nodiscard]] Status check() const;
    // Where the folder was when it was opened: for messages and records only.
    [[nodiscard]] std::filesystem::path path() const;
  };

  // The folder at `path` as the user chose it: links in the path are the user's choice and
  // are followed. With `create`, the folder and its missing ancestors are made first.
  static Result<Ptr> open_chosen(const std::filesystem::path& path, bool create);
  // The folder at `path` itself, refused when its last component is a link (ELOOP): the
  // top of a tree that is read and sent, so its texts speak of the Upload.
  static Result<Ptr> open_no_link(const std::filesystem::path& path);
  // The folder at `place`, opened again by its names from the start; `near` itself when
  // it is that folder.
  static Result<Ptr> reopen(const Place& place, const Ptr& near);

  // The subfolder `name` of this folder, never through a link: a link there fails with
  // ELOOP (or ENOTDIR), whatever it points at.
  [[nodiscard]] Result<Ptr> open_child(const std::string& name) const;
  // The subfolder that was the entry `name` with identity `id` when the tree was read,
  // wherever it is in this folder now: by that name, or under the name it was renamed to.
  // For a tree being read only. A folder no longer in this folder fails with ENOENT (it is
  // skipped, as a vanished file is); a link left in its place, with the link sentence.
  [[nodiscard]] Result<Ptr> open_child_as(const std::string& name, FolderIdentity id) const;
  // A new subfolder named `wanted`, or the first free name of unique_path's sequence when
  // that name is taken at the moment the folder is made; then opened as open_child does.
  [[nodiscard]] Result<Ptr> make_child(const std::string& wanted) const;

  // As Place::check, for this folder.
  [[nodiscard]] Status check_in_place() const { return place_.check(); }
  // Whether the folder the walk started from is still the one at its path.
  [[nodiscard]] bool start_in_place() const;
  // Where the folder the walk started from is now, when that can be found.
  [[nodiscard]] std::optional<std::filesystem::path> start_now() const;
  // Where this folder is now, when that can be found.
  [[nodiscard]] std::optional<std::filesystem::path> now() const;
  // Where the entry `name` of this folder is now, when that can be found and it is still
  // the entry of that identity.
  [[nodiscard]] std::optional<std::filesystem::path> entry_now(const std::string& name, FolderIdentity entry) const;

  // The names in the folder, in the order the file system gives them ("." and ".." left out).
  [[nodiscard]] Result<std::vector<std::string>> entry_names() const;

  // Whether this run made the folder (make_child): nothing of an earlier run can be in it.
  [[nodiscard]] bool made_by_run() const { return made_; }

  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const Place& place() const { return place_; }
  // Where the folder was when it was opened: for messages and records only.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  LocalFolder(UniqueFd fd, std::filesystem::path path, Place place, bool made = false)
      : fd_(std::move(fd)), path_(std::move(path)), place_(std::move(place)), made_(made) {}

 private:
  [[nodiscard]] Result<Ptr> open_entry(const std::string& name, bool made) const;
  UniqueFd fd_;
  std::filesystem::path path_;
  Place place_;
  bool made_ = false;
};

// The folder a walk starts from, held open for the whole walk.
struct LocalFolder::Start {
  UniqueFd fd;
  std::filesystem::path path;
  FolderIdentity id;
  bool reading = false;  // a tree being sent (texts of the Upload), else one being written
};

// One folder below the start: its entry in the folder it was reached from.
struct LocalFolder::Level {
  std::shared_ptr<const Level> parent;  // none: an entry of the start
  // In a tree being read, the folder's name where it was last found: a folder renamed
  // while the walk goes on is found again by its identity and reached by its new name
  // from then on. Only the one walk that holds the level reads and changes it.
  mutable std::string name;
  FolderIdentity id;
};

// Whether `name` is one plain entry name (no "/", not "." or ".."), the only kind the
// descriptor-relative calls are given.
bool is_plain_name(const std::string& name);

}  // namespace porvale::engine

// A local folder held open by its descriptor, with the folder it was reached from. The
// folder-tree transfers make, open and read every folder and file beneath the chosen
// folder relative to these descriptors, one name at a time and never through a symbolic
// link, so a folder that another program swaps for a link while a run goes on cannot lead
// the run anywhere else.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "porvale/engine/error.hpp"
#include "porvale/engine/local_files.hpp"

namespace porvale::engine {

class LocalFolder : public std::enable_shared_from_this<LocalFolder> {
 public:
  using Ptr = std::shared_ptr<const LocalFolder>;

  // The folder at `path` as the user chose it: links in the path are the user's choice and
  // are followed. With `create`, the folder and its missing ancestors are made first.
  static Result<Ptr> open_chosen(const std::filesystem::path& path, bool create);
  // The folder at `path` itself, refused when its last component is a link (ELOOP).
  static Result<Ptr> open_no_link(const std::filesystem::path& path);

  // The subfolder `name` of this folder, never through a link: a link there fails with
  // ELOOP (or ENOTDIR), whatever it points at.
  [[nodiscard]] Result<Ptr> open_child(const std::string& name) const;
  // A new subfolder named `wanted`, or the first free name of unique_path's sequence when
  // that name is taken at the moment the folder is made; then opened as open_child does.
  [[nodiscard]] Result<Ptr> make_child(const std::string& wanted) const;

  // Fails while this folder, or any folder between it and the one the walk started from,
  // is no longer the entry it was opened as (replaced by a link, or moved away), with a
  // sentence that says so.
  [[nodiscard]] Status check_in_place() const;

  // The names in the folder, in the order the file system gives them ("." and ".." left out).
  [[nodiscard]] Result<std::vector<std::string>> entry_names() const;

  [[nodiscard]] int fd() const { return fd_.get(); }
  // Where the folder was when it was opened: for messages and records only.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  LocalFolder(UniqueFd fd, std::filesystem::path path, Ptr parent, std::string name, dev_t dev, ino_t ino)
      : fd_(std::move(fd)), path_(std::move(path)), parent_(std::move(parent)), name_(std::move(name)), dev_(dev),
        ino_(ino) {}

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
  Ptr parent_;        // none for the folder a walk starts from
  std::string name_;  // its entry in the parent
  dev_t dev_;
  ino_t ino_;
};

// Whether `name` is one plain entry name (no "/", not "." or ".."), the only kind the
// descriptor-relative calls are given.
bool is_plain_name(const std::string& name);

}  // namespace porvale::engine

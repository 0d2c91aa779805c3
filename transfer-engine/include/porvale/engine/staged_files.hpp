// The hidden local files that downloads are writing right now. A download whose Device
// read never answers cannot remove its own scratch file, and an exit that stops waiting
// for it ends the process under it; this record lets that exit remove the file first,
// and only that file: an entry that now holds something else under its name stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace porvale::engine {

class StagedFiles : public std::enable_shared_from_this<StagedFiles> {
 public:
  // One file on the record for as long as it lives (or until release).
  class Entry {
   public:
    Entry() = default;
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&& other) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { release(); }
    // Takes the file off the record: it has been renamed into place or removed.
    void release();

   private:
    friend class StagedFiles;
    Entry(std::shared_ptr<StagedFiles> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    std::shared_ptr<StagedFiles> owner_;
    std::uint64_t id_ = 0;
  };

  // Records the open file `file_fd`, made as the entry `name` of the open folder
  // `folder_fd`. Both descriptors are duplicated, so the record does not depend on the
  // caller's: the folder is the one the file was made in wherever it has moved since,
  // and the file stays open, so its inode cannot pass to another file while it is on
  // the record. `target` is the name the file is written for (its removal goes through a
  // scratch name of that target; none: of `name` itself). A record that cannot be made
  // (no descriptor left) is an empty entry: the file is then only removed by its download.
  Entry add(int folder_fd, int file_fd, std::string name, std::string target = {});
  // Removes every file on the record that is still under its name in its folder, and
  // empties the record; the number removed. A name that now holds anything else (the
  // user moved the file aside and put one of their own there) is left alone, and so is
  // one that another program swaps in while the removal runs.
  std::size_t remove_all();
  [[nodiscard]] std::size_t size() const;
  ~StagedFiles();

 private:
  struct File {
    int folder_fd;
    int file_fd;
    std::string name;
    std::string target;
  };
  static void close_file(const File& file);
  void drop(std::uint64_t id);
  mutable std::mutex mu_;
  std::map<std::uint64_t, File> files_;
  std::uint64_t next_id_ = 1;
};

}  // namespace porvale::engine

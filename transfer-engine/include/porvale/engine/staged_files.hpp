// The hidden local files that downloads are writing right now. A download whose Device
// read never answers cannot remove its own scratch file, and an exit that stops waiting
// for it ends the process under it; this record lets that exit remove the file first.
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

  // Records the entry `name` of the open folder `folder_fd` (the descriptor is duplicated,
  // so the record does not depend on the caller's). A record that cannot be made (no
  // descriptor left) is an empty entry: the file is then only removed by its download.
  Entry add(int folder_fd, std::string name);
  // Removes every file on the record and empties it; the number removed.
  std::size_t remove_all();
  [[nodiscard]] std::size_t size() const;
  ~StagedFiles();

 private:
  struct File {
    int folder_fd;
    std::string name;
  };
  void drop(std::uint64_t id);
  mutable std::mutex mu_;
  std::map<std::uint64_t, File> files_;
  std::uint64_t next_id_ = 1;
};

}  // namespace porvale::engine

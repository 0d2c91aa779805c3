// Log files on disk: opened for appending with O_NOFOLLOW and mode 0600, only when
// they are regular files of this user, in folders created 0700. The sink reaches the file through LogFile so tests can inject one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "porvale/engine/error.hpp"

namespace porvale::app::logging {

class LogFile {
 public:
  virtual ~LogFile() = default;
  // One write call: the number of bytes the file accepted (maybe fewer than given).
  virtual engine::Result<std::size_t> write(std::string_view bytes) = 0;
  // The file's current size, when it can be read.
  [[nodiscard]] virtual std::optional<std::uint64_t> size() const = 0;
};

// Opens (creating when missing) a file for appending.
using LogFileOpener = std::function<engine::Result<std::unique_ptr<LogFile>>(const std::filesystem::path&)>;

// The real opener: O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode 0600;
// refuses anything but a regular file owned by this process's user.
engine::Result<std::unique_ptr<LogFile>> open_log_file(const std::filesystem::path& path);

// Creates `dir` and every missing ancestor with mode 0700 (reduced by the umask).
engine::Status make_private_dirs(const std::filesystem::path& dir);

}  // namespace porvale::app::logging

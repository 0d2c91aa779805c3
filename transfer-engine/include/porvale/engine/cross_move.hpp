// The move of one file between the device and the computer, in either direction: copy,
// check that the copy is whole (and, when asked, compare SHA-256 digests), and only then
// delete the source. A move to the computer deletes the device's Object only once the
// local copy is complete, checked and flushed to stable storage with its folder entry; a
// move to the device deletes the local file only while it is still the file that was sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/progress.hpp"

namespace porvale::engine {

enum class Direction {
  Upload,    // computer to device
  Download,  // device to computer; needs an Object handle
  Move,      // in the type, refused by cross_move_file
};

struct CrossMoveArgs {
  Direction direction = Direction::Upload;
  std::uint64_t storage_id = 0;
  std::optional<std::uint64_t> handle;       // Download: the Object to move
  std::optional<std::uint64_t> dest_parent;  // Upload: the receiving folder (none = the storage root)
  std::filesystem::path local_path;          // the file to move (Upload) or to write (Download)
  // Upload: replace an Object of the same name safely. Download: replace a file at
  // local_path (only by a complete, checked copy); otherwise a taken path gets the first
  // free "stem N.ext" name, created exclusively.
  bool overwrite = false;
  bool verify = false;
  ProgressSender progress;
  std::uint64_t transfer_id = 0;
  // When given: on a failure after the copy began, one or two sentences saying what was
  // kept and where (for the words of the failure); left empty otherwise.
  std::string* remains = nullptr;
};

struct MovedFile {
  std::uint64_t bytes = 0;
  std::filesystem::path local_path;  // Download: where the file was written; Upload: the source path
};

[[nodiscard]] Result<MovedFile> cross_move_file(const Device& device, CrossMoveArgs args);

}  // namespace porvale::engine

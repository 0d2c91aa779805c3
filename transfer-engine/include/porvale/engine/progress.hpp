// Progress, stall and file records of byte-moving operations: the paced progress
// records the page sees, the per-file records of folder transfers, and the silence meter
// reported to the log once per transfer. JSON forms in records_json.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "porvale/engine/channel.hpp"
#include "porvale/engine/clock.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::engine {

struct TransferProgress {
  std::uint64_t transfer_id = 0;
  std::string filename;
  std::uint64_t bytes_transferred = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t speed_bps = 0;
  std::uint64_t elapsed_ms = 0;
  friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

struct TransferredFile {
  std::uint64_t transfer_id = 0;
  std::string name;
  std::uint64_t bytes = 0;
  std::string local_path;  // UTF-8, invalid bytes replaced by U+FFFD
  friend bool operator==(const TransferredFile&, const TransferredFile&) = default;
};

// Which folder a folder transfer could not use: one of the tree it makes, or the folder the
// user chose to receive a download (made when missing), which either could not be made or
// opened, or is not a folder: a file stands at its path or on the way to it.
enum class FailedFolderKind { NotMade, ChosenUnusable, ChosenNotAFolder };

// A folder that a folder transfer could not make or use: the name it was to get (the chosen
// folder's own name), its local path (the folder being copied for an upload, where it was
// to be made for a download, the chosen path itself), the failure's own words without the
// words of its kind ("access denied", "Permission denied"), and which folder it was, so the
// page can say so without reading the error's text.
struct FailedFolder {
  std::string name;
  std::string local_path;  // UTF-8, invalid bytes replaced by U+FFFD
  std::string cause;
  FailedFolderKind kind = FailedFolderKind::NotMade;
  friend bool operator==(const FailedFolder&, const FailedFolder&) = default;
};

// Where a folder transfer that failed stopped: the files it had finished, and the file whose
// own copy ended it (none when something else did: a listing, a folder, a stop), told as a
// finished file would be: the id it would have had, its name (the Object's for a download,
// the local one for an upload), its size and its local path; or the folder whose creation
// ended it. A file that is on the Device under its name with all its bytes counts among the
// finished files, also when its check could not be made before the run ended: `unchecked`
// is that file, so the page can tell it from the files that passed their check.
struct TreeStop {
  std::uint64_t files = 0;
  std::optional<TransferredFile> file;
  std::optional<FailedFolder> folder;
  std::optional<TransferredFile> unchecked;
};

struct TreeTransferResult {
  std::uint64_t files = 0;
  std::uint64_t skipped = 0;
  std::uint64_t next_transfer_id = 0;
  std::string root_path;
  friend bool operator==(const TreeTransferResult&, const TreeTransferResult&) = default;
};

// A folder transfer that failed: the error that ended it, how far it got and, for a
// download whose chosen folder (or the new folder made in it) was moved or renamed while it
// ran, where the files it wrote are now, in words (empty when they are where they were
// written).
struct TreeStopped {
  EngineError error;
  TreeStop stop;
  std::string remains;
};

// What a folder transfer comes to: what it copied, or where and why it stopped.
using TreeOutcome = tl::expected<TreeTransferResult, TreeStopped>;

using ProgressSender = std::optional<Sender<TransferProgress>>;
using FileSender = std::optional<Sender<TransferredFile>>;

inline constexpr Duration kProgressInterval = std::chrono::milliseconds(100);
inline constexpr Duration kStallBudget = std::chrono::seconds(120);
inline constexpr Duration kStallReportThreshold = std::chrono::seconds(10);

struct ProgressTracker {
  ProgressTracker(const Clock& clock, std::string name, std::uint64_t total);
  const Clock* clock;
  std::string name;
  TimePoint started;
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;
};

void emit_if_due(const ProgressSender& sender, TimePoint& last_emit, Duration interval, ProgressTracker& tracker,
                 std::uint64_t bytes, std::uint64_t transfer_id);
void emit_final(const ProgressSender& sender, const ProgressTracker& tracker, std::uint64_t bytes,
                std::uint64_t transfer_id);

// Copies share both counters.
class StallWatch {
 public:
  explicit StallWatch(const Clock& clock);
  void record_activity() const;
  [[nodiscard]] Duration silent_for() const;
  [[nodiscard]] std::uint64_t longest_pause_ms() const { return longest_->load(); }

 private:
  [[nodiscard]] std::uint64_t now_ms() const;
  const Clock* clock_;
  TimePoint started_;
  std::shared_ptr<std::atomic<std::uint64_t>> longest_;
  std::shared_ptr<std::atomic<std::uint64_t>> last_;
};

// One log line about the longest silence of a finished transfer ("download" or "upload").
void report_stall(Logger& logger, std::string_view what, std::string_view file, const StallWatch& watch);

// The short duration form of log lines: 0ns, 850ms, 10s, 10.5s, 12.345s.
std::string format_duration(Duration d);

}  // namespace porvale::engine

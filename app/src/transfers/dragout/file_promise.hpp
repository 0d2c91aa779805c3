// One dragged Object's promise to the drop target: the name it promises, the operation
// it offers (copy), the queue its write runs on, and the write itself, which downloads the
// Object to the place the drop target chose and tells the page about it with a
// "dragout:run" event before and after. The window shell holds the promises of a drag for
// as long as the drag may still ask them to write.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transfers/running/transfer_args.hpp"
#include "frame/application.hpp"
#include "logging/log_targets.hpp"

namespace porvale::app::transfers::dragout {

class SerialQueue;

// The error handed back to the drop target when a write fails.
struct DragError {
  std::string domain;
  int code = 0;
  std::string description;
  friend bool operator==(const DragError&, const DragError&) = default;
};

inline constexpr std::string_view kDragErrorDomain = "dev.porvale.dragout";
inline constexpr int kDragErrorCode = 1;
inline constexpr std::string_view kDropHasNoPath = "The drop destination has no path.";
inline constexpr std::string_view kDragOutTarget = logging::kDragOutTarget;
inline constexpr std::string_view kDraggedDownloadFailed = "a dragged Download failed";

// Domain "dev.porvale.dragout", code 1, the text as its description.
[[nodiscard]] DragError drag_error(std::string text);

// The drag operations a source offers, as a mask; a dragged Object is only ever copied.
inline constexpr unsigned kDragOperationCopy = 1;

// Called exactly once per write: none on success, else the error.
using PromiseCompletion = std::function<void(std::optional<DragError>)>;

class FilePromise {
 public:
  FilePromise(frame::AppHandle app, DragObject object) : app_(std::move(app)), object_(std::move(object)) {}

  [[nodiscard]] const DragObject& object() const { return object_; }
  // The promised file or folder name: the Object's name made safe for a local folder.
  [[nodiscard]] std::string file_name() const;
  // Copy, for every session and context, inside the application and outside it alike.
  [[nodiscard]] static unsigned source_operation_mask() { return kDragOperationCopy; }
  // The queue every write runs on (the process's drag-out queue).
  [[nodiscard]] static SerialQueue& operation_queue();

  // Writes the promise to `dest_path` (empty: the destination has no local path) and
  // returns once it has been written or has failed, after calling `done` exactly once.
  // Runs on the operation queue; blocks it for the whole download.
  void write(const std::string& dest_path, const PromiseCompletion& done) const;

 private:
  frame::AppHandle app_;
  DragObject object_;
};

}  // namespace porvale::app::transfers::dragout

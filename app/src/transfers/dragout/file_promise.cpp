/*
 * Carries out one promised write from start to end: a DragRun marked as running goes to the page,
 * dragged_download blocks until the download has ended, and the same record, now marked as ended,
 * goes out before the completion is called. Every path through the write calls the completion
 * once, and a failed download is also logged.
 */
#include "transfers/dragout/file_promise.hpp"

#include <exception>

#include <fmt/format.h>

#include "transfers/dragout/drag_run.hpp"
#include "transfers/dragout/dragged_download.hpp"
#include "transfers/dragout/serial_queue.hpp"
#include "porvale/engine/log.hpp"
#include "porvale/engine/names.hpp"

namespace porvale::app::transfers::dragout {

DragError drag_error(std::string text) {
  return DragError{std::string(kDragErrorDomain), kDragErrorCode, std::move(text)};
}

std::string FilePromise::file_name() const { return engine::sanitize_filename(object_.name); }

SerialQueue& FilePromise::operation_queue() { return drag_out_queue(); }

void FilePromise::write(const std::string& dest_path, const PromiseCompletion& done) const {
  const frame::AppHandle app = app_;
  const DragObject object = object_;
  // No event is emitted on this path, so the page sees neither a start nor an end for it.
  if (dest_path.empty()) {
    done(drag_error(std::string(kDropHasNoPath)));
    return;
  }

  DragRun run{object.transfer_id, object.name, true, std::nullopt, std::nullopt};
  (void)app.emit(kDragRunEvent, to_json(run));

  tl::expected<std::uint64_t, std::string> outcome;
  try {
    outcome = dragged_download(app, object, dest_path);
  } catch (const std::exception& e) {
    // The drop target is waiting for an answer; an unexpected failure still gives one.
    outcome = tl::unexpected(fmt::format("The Download stopped unexpectedly: {}", e.what()));
  }

  // The record keeps its transfer id and name, which ties this event to the first.
  run.running = false;
  if (outcome) {
    run.note = undescribed_note(*outcome);
  } else {
    run.error = outcome.error();
  }
  (void)app.emit(kDragRunEvent, to_json(run));

  if (outcome) {
    done(std::nullopt);
    return;
  }
  engine::log(app.env().log(), engine::Level::Warn, kDragOutTarget, std::string(kDraggedDownloadFailed),
              {{"detail", outcome.error()}});
  done(drag_error(outcome.error()));
}

}  // namespace porvale::app::transfers::dragout

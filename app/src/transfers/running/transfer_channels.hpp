// The one-way channels that carry a running transfer's records to the page: each channel
// is unbounded (a transfer never waits for the page) and emits every record as an event,
// in order. Between two channels there is no order. A command of one file has its few
// records emitted by the thread that sends them, as they are sent (an emission only
// hands the event to the shell's queue), so no task is started and woken for each command
// of a selection sent file by file; a folder transfer's records, one or two a file, are
// emitted by a forwarding task of the channel's own beside the walk.
//
// A command answers only after its own records have gone out: once it has let go of
// every sender it calls `drain.wait()`, which returns once the last sender is gone and
// the queue has been emitted (by whoever got to it first).
#pragma once

#include <functional>
#include <utility>

#include "porvale/engine/channel.hpp"
#include "porvale/engine/progress.hpp"
#include "porvale/engine/records_json.hpp"
#include "frame/application.hpp"

namespace porvale::app::transfers {

class ForwardDrain {
 public:
  ForwardDrain() = default;
  explicit ForwardDrain(std::function<void()> pump) : pump_(std::move(pump)) {}
  // Every sender of the channel must be gone, or this waits for them.
  void wait() const {
    if (pump_) pump_();
  }

 private:
  std::function<void()> pump_;
};

// Who emits a channel's records.
enum class Forwarding {
  BySender,  // the sending thread, in its send
  ByTask,    // a forwarding task of the channel's own
};

template <class T>
struct Forwarded {
  engine::Sender<T> sender;
  ForwardDrain drain;
};

// "transfer:progress" for each TransferProgress.
Forwarded<engine::TransferProgress> progress_channel(const frame::AppHandle& app, Forwarding forwarding);
// "transfer:file" for each file a folder transfer finished (by a task).
Forwarded<engine::TransferredFile> tree_file_channel(const frame::AppHandle& app);
// "transfer:dragged-file" for each file of a dragged download (by a task).
Forwarded<engine::TransferredFile> dragged_file_channel(const frame::AppHandle& app);

using EmitPayload = std::function<shell::ShellStatus(const shell::Json& payload)>;

// Hands each queued record's JSON form to `emit`, in order, until the queue is empty. A
// failed emission is dropped; the next record still goes out.
template <class T>
void forward_queued(engine::Receiver<T>& receiver, const EmitPayload& emit) {
  while (auto record = receiver.try_recv()) (void)emit(engine::to_json(*record));
}

}  // namespace porvale::app::transfers

// The one-way channels that carry a running transfer's records to the page: each channel
// is unbounded (a transfer never waits for the page) and drained, in order, by a
// forwarding task of its own that emits every record as an event and ends once every
// sender is gone and the queue is empty. Between two channels there is no order.
//
// A command answers only after its own records have gone out: once it has let go of
// every sender it calls `drain.wait()`, which returns when the queue has been emitted
// (doing the emitting itself when the forwarding task has not run yet).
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

template <class T>
struct Forwarded {
  engine::Sender<T> sender;
  ForwardDrain drain;
};

// "transfer:progress" for each TransferProgress.
Forwarded<engine::TransferProgress> progress_channel(const frame::AppHandle& app);
// "transfer:file" for each file a folder transfer finished.
Forwarded<engine::TransferredFile> tree_file_channel(const frame::AppHandle& app);
// "transfer:dragged-file" for each file of a dragged download.
Forwarded<engine::TransferredFile> dragged_file_channel(const frame::AppHandle& app);

using EmitPayload = std::function<shell::ShellStatus(const shell::Json& payload)>;

// The forwarding loop: hands each record's JSON form to `emit` until every sender is gone
// and the queue is drained. A failed emission is dropped; the next record still goes out.
template <class T>
void forward_records(engine::Receiver<T>& receiver, const EmitPayload& emit) {
  while (auto record = receiver.recv()) (void)emit(engine::to_json(*record));
}

}  // namespace porvale::app::transfers

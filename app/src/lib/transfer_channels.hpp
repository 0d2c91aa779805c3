// The one-way channels that carry a running transfer's records to the page: each channel
// is unbounded (a transfer never waits for the page) and drained, in order, by a
// forwarding task of its own that emits every record as an event and ends once every
// sender is gone and the queue is empty. Between two channels there is no order.
#pragma once

#include <functional>

#include "porvale/engine/channel.hpp"
#include "porvale/engine/progress.hpp"
#include "porvale/engine/records_json.hpp"
#include "shell/application.hpp"

namespace porvale::app {

// "transfer:progress" for each TransferProgress.
engine::Sender<engine::TransferProgress> progress_channel(const AppHandle& app);
// "transfer:file" for each file a folder transfer finished.
engine::Sender<engine::TransferredFile> tree_file_channel(const AppHandle& app);
// "transfer:dragged-file" for each file of a dragged download.
engine::Sender<engine::TransferredFile> dragged_file_channel(const AppHandle& app);

using EmitPayload = std::function<ShellStatus(const Json& payload)>;

// The forwarding loop: hands each record's JSON form to `emit` until every sender is gone
// and the queue is drained. A failed emission is dropped; the next record still goes out.
template <class T>
void forward_records(engine::Receiver<T>& receiver, const EmitPayload& emit) {
  while (auto record = receiver.recv()) (void)emit(engine::to_json(*record));
}

}  // namespace porvale::app

#include "lib/transfer_channels.hpp"

#include <memory>
#include <string_view>

#include "lib/events.hpp"

namespace porvale::app {
namespace {

// Makes the channel and starts its forwarder as a task of its own. Records sent before
// the task first runs wait in the channel.
template <class T>
engine::Sender<T> forwarded_channel(const AppHandle& app, std::string_view event) {
  auto [sender, receiver] = engine::make_channel<T>();
  // std::function needs a copyable callable: the receiver travels behind a shared_ptr.
  auto rx = std::make_shared<engine::Receiver<T>>(std::move(receiver));
  app.spawn([rx, app, event] {
    forward_records<T>(*rx, [&](const Json& payload) { return app.emit(event, payload); });
  });
  return std::move(sender);
}

}  // namespace

engine::Sender<engine::TransferProgress> progress_channel(const AppHandle& app) {
  return forwarded_channel<engine::TransferProgress>(app, events::kTransferProgress);
}

engine::Sender<engine::TransferredFile> tree_file_channel(const AppHandle& app) {
  return forwarded_channel<engine::TransferredFile>(app, events::kTransferFile);
}

engine::Sender<engine::TransferredFile> dragged_file_channel(const AppHandle& app) {
  return forwarded_channel<engine::TransferredFile>(app, events::kTransferDraggedFile);
}

}  // namespace porvale::app

#include "transfers/transfer_channels.hpp"

#include <memory>
#include <mutex>
#include <string_view>

#include "frame/events.hpp"

namespace porvale::app::transfers {
namespace {

// The receiving end, shared by the forwarding task and the command's drain. Whoever
// holds the lock empties the queue, so records leave once each and in order; the other
// finds the queue ended.
template <class T>
struct Pump {
  Pump(engine::Receiver<T> rx, frame::AppHandle app, std::string_view event)
      : receiver(std::move(rx)), app(std::move(app)), event(event) {}

  void run() {
    std::lock_guard lk(mu);
    forward_records<T>(receiver, [this](const shell::Json& payload) { return app.emit(event, payload); });
  }

  std::mutex mu;
  engine::Receiver<T> receiver;
  frame::AppHandle app;
  std::string_view event;
};

// Makes the channel and starts its forwarder as a task of its own. Records sent before
// the task first runs wait in the channel.
template <class T>
Forwarded<T> forwarded_channel(const frame::AppHandle& app, std::string_view event) {
  auto [sender, receiver] = engine::make_channel<T>();
  auto pump = std::make_shared<Pump<T>>(std::move(receiver), app, event);
  app.spawn([pump] { pump->run(); });
  return Forwarded<T>{std::move(sender), ForwardDrain([pump] { pump->run(); })};
}

}  // namespace

Forwarded<engine::TransferProgress> progress_channel(const frame::AppHandle& app) {
  return forwarded_channel<engine::TransferProgress>(app, frame::events::kTransferProgress);
}

Forwarded<engine::TransferredFile> tree_file_channel(const frame::AppHandle& app) {
  return forwarded_channel<engine::TransferredFile>(app, frame::events::kTransferFile);
}

Forwarded<engine::TransferredFile> dragged_file_channel(const frame::AppHandle& app) {
  return forwarded_channel<engine::TransferredFile>(app, frame::events::kTransferDraggedFile);
}

}  // namespace porvale::app::transfers

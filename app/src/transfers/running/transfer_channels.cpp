#include "transfers/running/transfer_channels.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "frame/events.hpp"

namespace porvale::app::transfers {
namespace {

// The receiving end, shared by whoever emits: the senders (through the channel's hook) or
// the forwarding task, and the command's drain. Whoever holds the lock empties the queue,
// so records leave once each and in order; nobody holds it while waiting for records.
template <class T>
struct Pump {
  Pump(frame::AppHandle app, std::string_view event) : app(std::move(app)), event(event) {}

  // Emits every queued record.
  void run() {
    std::lock_guard lk(mu);
    forward_queued<T>(*receiver, [this](const shell::Json& payload) { return app.emit(event, payload); });
  }

  std::mutex mu;
  std::optional<engine::Receiver<T>> receiver;  // set once the channel is made
  frame::AppHandle app;
  std::string_view event;
};

template <class T>
Forwarded<T> forwarded_channel(const frame::AppHandle& app, std::string_view event, Forwarding forwarding) {
  auto pump = std::make_shared<Pump<T>>(app, event);
  std::function<void()> on_send;
  if (forwarding == Forwarding::BySender) on_send = [pump] { pump->run(); };
  auto [sender, receiver] = engine::make_channel<T>(std::move(on_send));
  pump->receiver.emplace(std::move(receiver));
  // Records sent before the task first runs wait in the channel.
  if (forwarding == Forwarding::ByTask) app.spawn([pump] {
      while (pump->receiver->wait_for_value()) pump->run();
    });
  return Forwarded<T>{std::move(sender), ForwardDrain([pump] {
                        pump->receiver->wait_for_end();
                        pump->run();
                      })};
}

}  // namespace

Forwarded<engine::TransferProgress> progress_channel(const frame::AppHandle& app, Forwarding forwarding) {
  return forwarded_channel<engine::TransferProgress>(app, frame::events::kTransferProgress, forwarding);
}

Forwarded<engine::TransferredFile> tree_file_channel(const frame::AppHandle& app) {
  return forwarded_channel<engine::TransferredFile>(app, frame::events::kTransferFile, Forwarding::ByTask);
}

Forwarded<engine::TransferredFile> dragged_file_channel(const frame::AppHandle& app) {
  return forwarded_channel<engine::TransferredFile>(app, frame::events::kTransferDraggedFile, Forwarding::ByTask);
}

}  // namespace porvale::app::transfers

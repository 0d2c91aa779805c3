#include "transfers/dragout/drag_session.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "transfers/dragout/file_promise.hpp"
#include "transfers/dragout/serial_queue.hpp"

namespace porvale::app::transfers::dragout {
namespace {

using Promises = std::vector<std::shared_ptr<const FilePromise>>;

// The shell's answer for a promise write: success, or the error's description.
shell::ShellStatus as_status(const std::optional<DragError>& error) {
  if (error) return tl::unexpected(error->description);
  return {};
}

// What the shell calls when the drop target has chosen where item `index` goes: the
// write is queued behind every write asked for before it and answers through `done`.
void queue_write(const Promises& promises, std::size_t index, std::string dest_path, shell::PromiseDone done) {
  if (index >= promises.size()) {
    if (done) done(tl::unexpected(fmt::format("The drag has no Object number {}.", index + 1)));
    return;
  }
  std::shared_ptr<const FilePromise> promise = promises[index];
  FilePromise::operation_queue().push([promise, dest = std::move(dest_path), done = std::move(done)] {
    promise->write(dest, [&done](std::optional<DragError> error) {
      if (done) done(as_status(error));
    });
  });
}

}  // namespace

DragStatus run_drag_on_main_thread(const frame::AppHandle& app, std::vector<DragObject> objects) {
  if (objects.empty()) return tl::unexpected(std::string(kNothingToDrag));
  auto [reply, answer] = engine::make_channel<DragStatus>();
  // The job owns the only sender: a job dropped unrun closes the channel.
  auto posted = app.run_on_main([app, objects = std::move(objects), reply = std::move(reply)]() mutable {
    begin_drag_session_task(app, std::move(objects), reply);
    reply = engine::Sender<DragStatus>();
  });
  if (!posted) return tl::unexpected(fmt::format(kMainThreadUnreachable, posted.error()));
  auto received = answer.recv();
  if (!received) return tl::unexpected(std::string(kMainThreadSilent));
  return std::move(*received);
}

void begin_drag_session_task(const frame::AppHandle& app, std::vector<DragObject> objects,
                             const engine::Sender<DragStatus>& reply) {
  (void)reply.send(begin_drag_session(app, std::move(objects)));
}

DragStatus begin_drag_session(const frame::AppHandle& app, std::vector<DragObject> objects) {
  if (!app.shell().on_main_thread()) return tl::unexpected(std::string(kNotOnMainThread));
  Promises promises;
  shell::DragOutRequest request;
  promises.reserve(objects.size());
  request.items.reserve(objects.size());
  for (auto& object : objects) {
    auto promise = std::make_shared<const FilePromise>(app, std::move(object));
    request.items.push_back(shell::DragItem{promise->file_name(), promise->object().is_folder});
    promises.push_back(std::move(promise));
  }
  request.write_promise = [promises = std::move(promises)](std::size_t index, std::string dest, shell::PromiseDone done) {
    queue_write(promises, index, std::move(dest), std::move(done));
  };
  return app.shell().start_drag(std::move(request));
}

}  // namespace porvale::app::transfers::dragout

// An unbounded multi-sender channel: sending never blocks; the receiver sees the end
// once every Sender has been dropped (or close() was called). Copies of a Sender count
// as separate senders. A channel may be made with a hook that each send runs on the
// sender's thread once the value is queued (so a receiver can take it without a thread of
// its own waiting); the hook goes with the last sender.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace porvale::engine {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_gone = false;
  bool closed = false;
  // Set before the first sender exists; cleared (under `mu`) when the last one goes.
  std::function<void()> on_send;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept { std::swap(s_, o.s_); return *this; }
  ~Sender() { detach(); }

  // Sends a value; false when the receiving end is gone (the value is dropped).
  bool send(T value) const {
    if (!s_) return false;
    {
      std::lock_guard lk(s_->mu);
      if (s_->receiver_gone) return false;
      s_->items.push_back(std::move(value));
    }
    s_->cv.notify_one();
    // This sender is alive, so the hook is too: only the last sender's end clears it.
    if (s_->on_send) s_->on_send();
    return true;
  }
  explicit operator bool() const { return static_cast<bool>(s_); }

 private:
  void attach() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    ++s_->senders;
  }
  void detach() {
    if (!s_) return;
    bool last = false;
    std::function<void()> hook;
    {
      std::lock_guard lk(s_->mu);
      last = --s_->senders == 0;
      if (last) hook = std::move(s_->on_send);
    }
    if (last) s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    s_->receiver_gone = true;
    s_->items.clear();
  }

  // Blocks until a value arrives; nullopt once the channel is empty and every sender gone.
  std::optional<T> recv() {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return !s_->items.empty() || s_->senders == 0 || s_->closed; });
    if (s_->items.empty()) return std::nullopt;
    T v = std::move(s_->items.front());
    s_->items.pop_front();
    return v;
  }
  std::optional<T> try_recv() {
    std::lock_guard lk(s_->mu);
    if (s_->items.empty()) return std::nullopt;
    T v = std::move(s_->items.front());
    s_->items.pop_front();
    return v;
  }
  // Blocks until a value is queued (true) or the channel has ended empty (false); takes nothing.
  bool wait_for_value() {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return !s_->items.empty() || s_->senders == 0 || s_->closed; });
    return !s_->items.empty();
  }
  // Blocks until every sender is gone (or close() was called); the queue may still hold values.
  void wait_for_end() {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return s_->senders == 0 || s_->closed; });
  }
  // Wakes recv() callers and makes them see the end once the queue is drained.
  void close() {
    { std::lock_guard lk(s_->mu); s_->closed = true; }
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::function<void()> on_send = {}) {
  auto s = std::make_shared<detail::ChannelState<T>>();
  s->on_send = std::move(on_send);
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace porvale::engine

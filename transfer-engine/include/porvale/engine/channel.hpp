// An unbounded multi-sender channel: sending never blocks; the receiver sees the end
// once every Sender has been dropped (or close() was called). Copies of a Sender count
// as separate senders.
#pragma once

#include <condition_variable>
#include <deque>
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
    {
      std::lock_guard lk(s_->mu);
      last = --s_->senders == 0;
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
  // Wakes recv() callers and makes them see the end once the queue is drained.
  void close() {
    { std::lock_guard lk(s_->mu); s_->closed = true; }
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace porvale::engine

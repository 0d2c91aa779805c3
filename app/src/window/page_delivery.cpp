/*
 * Keeps events and replies in one locked queue and hands them out in batches that preserve their
 * order. `add` returns true only when it turns `busy_` on, which makes that caller schedule the
 * delivery; `take` then cuts a batch, and `finished` either frees the queue or asks for another
 * round. Each true from `add` or `finished` must lead to a `take` and a `finished`, or the queue
 * stalls.
 */
#include "window/page_delivery.hpp"

#include <algorithm>
#include <utility>

namespace porvale::app::shell::gtk {

bool PageDelivery::add_event(std::string_view name, std::string_view payload_json) {
  std::string call;
  call.reserve(name.size() + payload_json.size() + 4);
  call += '[';
  call += name;  // already a JSON string
  call += ',';
  call += payload_json;
  call += ']';
  events_added_.fetch_add(1);
  return add(Item{std::move(call), nullptr});
}

bool PageDelivery::add_reply(Reply reply) { return add(Item{std::string(), std::move(reply)}); }

bool PageDelivery::only_events_wait() {
  std::lock_guard lock(mutex_);
  return !queue_.empty() && replies_waiting_ == 0;
}

bool PageDelivery::add(Item item) {
  std::lock_guard lock(mutex_);
  // An empty text marks a reply; an event has at least its brackets and comma, so the two cannot
  // be confused.
  if (item.event.empty()) replies_waiting_ += 1;
  queue_.push_back(std::move(item));
  if (busy_) return false;
  busy_ = true;
  return true;
}

PageDelivery::Delivery PageDelivery::take() {
  Delivery out;
  std::lock_guard lock(mutex_);
  busy_ = true;
  std::size_t bytes = 0;
  while (!queue_.empty() && !queue_.front().event.empty()) {
    const std::size_t size = queue_.front().event.size();
    // With a 512 KiB limit and two 300 KiB events, the first goes alone and the second stays
    // queued, along with any reply behind it. The `out.events > 0` test lets a single oversized
    // event through.
    if (out.events > 0 && bytes + size > batch_bytes_) break;
    if (out.events == 0) {
      out.events_json.reserve(std::min(batch_bytes_, size) + 64);
      out.events_json += '[';
    } else {
      out.events_json += ',';
    }
    out.events_json += queue_.front().event;
    bytes += size;
    out.events += 1;
    queue_.pop_front();
  }
  if (out.events > 0) out.events_json += ']';
  // The replies that follow the events taken go with them; a reply after an event left
  // behind waits for that event.
  const bool all_events_taken = queue_.empty() || queue_.front().event.empty();
  while (all_events_taken && !queue_.empty() && queue_.front().event.empty()) {
    out.replies.push_back(std::move(queue_.front().reply));
    queue_.pop_front();
    replies_waiting_ -= 1;
  }
  return out;
}

bool PageDelivery::finished() {
  std::lock_guard lock(mutex_);
  // Staying busy while items remain keeps `add` from scheduling a second delivery beside the
  // caller's.
  busy_ = !queue_.empty();
  return busy_;
}

void PageDelivery::clear() {
  // Declared outside the lock so the replies are destroyed after it is released: one that queues
  // something as it goes would otherwise deadlock on the mutex.
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    replies_waiting_ = 0;
    busy_ = false;
  }
}

}  // namespace porvale::app::shell::gtk

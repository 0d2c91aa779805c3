// What the window hands its page, in the order it was given: events, and the replies of
// commands, each after the events queued before it. The events waiting together go to the
// page in one call, and the next delivery waits until the page has run the last one: every
// script the web view runs is a message of its own that WebKit handles before it paints, so
// thousands of events in a row (a big folder's chunks) would leave the page no frame until
// the last. A few events followed by a reply can instead ride inside that reply (the caller
// decides). Toolkit-neutral and thread-safe: any thread adds, the main thread delivers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace porvale::app::shell::gtk {

class PageDelivery {
 public:
  // The events one delivery carries at most, in bytes of their JSON (one larger event goes alone).
  static constexpr std::size_t kBatchBytes = 512 * 1024;

  explicit PageDelivery(std::size_t batch_bytes = kBatchBytes) : batch_bytes_(batch_bytes) {}

  // Queues an event; true when the caller has to schedule a delivery (nothing was under way).
  bool add_event(std::string_view name, std::string_view payload_json);
  // Answers a command, given the events that ride along with the answer (the page takes them
  // before the answer itself) as one JSON array text, or an empty text when none do.
  using Reply = std::function<void(std::string riding_events)>;

  // Queues a reply, to run once every event queued before it has reached the page or rides
  // with it; true as above.
  bool add_reply(Reply reply);

  struct Delivery {
    // The events as one JSON array of [name, payload] pairs, in order; empty when none lead.
    std::string events_json;
    std::size_t events = 0;
    // To run, in order, once the page has taken the events (or at once when there are none).
    std::vector<Reply> replies;
  };
  // Takes what goes next: the events at the head of the queue, up to the byte limit, and the
  // replies queued right after them. The delivery is under way until `finished`.
  Delivery take();
  // The delivery taken last has reached the page; true when more waits (schedule the next).
  bool finished();
  // Forgets what waits (the window is gone); the replies let go answer as dropped.
  void clear();
  // How many events have been added so far: a caller that sees it unchanged over a span
  // knows no event was queued in it.
  std::uint64_t events_added() const { return events_added_.load(); }
  // Whether events wait and no reply does: a reply that comes soon could take them along.
  bool only_events_wait();

 private:
  struct Item {
    std::string event;  // the call's arguments as a JSON array; empty for a reply
    Reply reply;
  };

  bool add(Item item);

  const std::size_t batch_bytes_;
  std::mutex mutex_;
  std::deque<Item> queue_;
  std::size_t replies_waiting_ = 0;
  // A delivery is scheduled or under way: what is added now waits for it.
  bool busy_ = false;
  std::atomic<std::uint64_t> events_added_{0};
};

}  // namespace porvale::app::shell::gtk

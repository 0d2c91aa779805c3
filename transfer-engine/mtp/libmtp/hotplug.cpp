/*
 * Watches USB for MTP devices and reports their arrival and departure to one callback. libusb's
 * hook only notes the bus address and queues an entry; the delivery thread takes entries in order,
 * tests arrivals for MTP and remembers the accepted ones, so that a departure can be matched and
 * described. A mutex guards the queue, and an atomic flag ends both threads. On teardown the
 * queued device references are released before the libusb context goes.
 */
#include "porvale/mtp/hotplug.hpp"

#include <libusb-1.0/libusb.h>
#include <sys/time.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "library.hpp"
#include "usb.hpp"

namespace porvale::mtp {
namespace {

using libmtp_detail::UsbAddress;

// One notification from libusb, waiting for the delivery thread.
struct Pending {
  bool arrived = false;
  libusb_device* device = nullptr;  // arrivals: a reference held until delivered
  UsbAddress where;
  bool initial = false;
};

using Key = std::pair<std::uint8_t, std::uint8_t>;

// Hubs and devices without a readable descriptor are ruled out first, and a still-image interface
// is enough to accept. Only the rest reach libmtp_recognises, which waits for the library mutex
// and may probe the device, so this can block.
bool is_mtp_device(libusb_device* device, UsbAddress where) {
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(device, &desc) != 0) return false;
  if (desc.bDeviceClass == LIBUSB_CLASS_HUB) return false;
  if (libmtp_detail::has_still_image_interface(device)) return true;
  return libmtp_detail::libmtp_recognises(desc.idVendor, desc.idProduct, where);
}

}  // namespace

namespace hotplug_detail {

// The running watch; libusb's callback gets a pointer to it.
struct Watch {
  libusb_context* ctx = nullptr;
  libusb_hotplug_callback_handle handle = 0;
  std::atomic<bool> stopping{false};
  bool enumerating = false;  // set while registering: libusb then reports the attached devices
  HotplugCallback callback;

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Pending> queue;

  std::map<Key, DeviceListing> attached;  // the MTP devices reported as arrived; delivery thread only
  std::thread events;
  std::thread delivery;
  std::optional<std::stop_callback<std::function<void()>>> on_stop;

  void request_stop() {
    stopping = true;
    // Cuts short the event loop's wait of up to 200 ms. The empty lock after it keeps the
    // notification from being lost: the delivery thread may have just seen stopping as false, and
    // it holds mu until it is really waiting.
    if (ctx) libusb_interrupt_event_handler(ctx);
    { std::lock_guard lk(mu); }
    cv.notify_all();
  }

  void push(Pending p) {
    {
      std::lock_guard lk(mu);
      queue.push_back(p);
    }
    cv.notify_one();
  }

  void run_events() {
    while (!stopping) {
      timeval tv{0, 200'000};
      libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
    }
  }

  void run_delivery() {
    for (;;) {
      Pending p;
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return stopping || !queue.empty(); });
        // Stopping wins over queued entries; drop_queue releases the references they hold.
        if (stopping) return;
        p = queue.front();
        queue.pop_front();
      }
      deliver(p);
    }
  }

  void deliver(Pending& p) {
    const Key key{p.where.bus, p.where.address};
    if (p.arrived) {
      std::optional<DeviceListing> listing;
      if (is_mtp_device(p.device, p.where)) listing = libmtp_detail::describe_usb_device(p.device);
      libusb_unref_device(p.device);
      p.device = nullptr;
      if (!listing) return;
      // Keeps a copy for the departure event, when the device can no longer be asked.
      attached[key] = *listing;
      if (!stopping) callback(HotplugEvent{HotplugEvent::Kind::Arrived, std::move(*listing), p.initial});
      return;
    }
    auto it = attached.find(key);
    // Departures of other USB devices come through here too; they have no entry.
    if (it == attached.end()) return;
    HotplugEvent event{HotplugEvent::Kind::Left, std::move(it->second), false};
    attached.erase(it);
    if (!stopping) callback(event);
  }

  void drop_queue() {
    std::lock_guard lk(mu);
    for (auto& p : queue) {
      if (p.device) libusb_unref_device(p.device);
    }
    queue.clear();
  }
};

}  // namespace hotplug_detail

// Impl is private to HotplugSource, so on_hotplug works with the Watch base instead.
struct HotplugSource::Impl : hotplug_detail::Watch {};

namespace {

int LIBUSB_CALL on_hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user) {
  auto* impl = static_cast<hotplug_detail::Watch*>(user);
  Pending p;
  p.arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
  p.where = {libusb_get_bus_number(device), libusb_get_device_address(device)};
  p.initial = impl->enumerating;
  // Opening the device and asking libmtp about it wait for the delivery thread: a hotplug
  // callback must not do I/O on the device.
  if (p.arrived) p.device = libusb_ref_device(device);
  impl->push(p);
  return 0;  // stay registered
}

}  // namespace

HotplugSource::HotplugSource() = default;

HotplugSource::~HotplugSource() { stop(); }

MtpStatus HotplugSource::start(HotplugCallback callback, std::stop_token stop) {
  if (impl_) return mtp_fail(MtpErrorKind::Busy, "the hotplug watch is already running");
  if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
    return mtp_fail(MtpErrorKind::NotSupported, "libusb has no hotplug support on this system");
  }
  auto impl = std::make_unique<Impl>();
  if (const int rc = libusb_init(&impl->ctx); rc != 0) {
    return mtp_fail(MtpErrorKind::Io, libusb_strerror(rc));
  }
  impl->callback = std::move(callback);
  // With LIBUSB_HOTPLUG_ENUMERATE, libusb calls on_hotplug from inside the registration, on this
  // thread. The worker threads start later, so this plain bool needs no lock.
  impl->enumerating = true;
  const int rc = libusb_hotplug_register_callback(
      impl->ctx, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
      LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
      on_hotplug, impl.get(), &impl->handle);
  impl->enumerating = false;
  if (rc != LIBUSB_SUCCESS) {
    impl->drop_queue();
    libusb_exit(impl->ctx);
    return mtp_fail(MtpErrorKind::Io, libusb_strerror(rc));
  }
  hotplug_detail::Watch* raw = impl.get();
  try {
    impl->delivery = std::thread([raw] { raw->run_delivery(); });
    impl->events = std::thread([raw] { raw->run_events(); });
  } catch (const std::system_error& e) {
    // A process or thread limit: no watch, and nothing of it left running.
    impl->request_stop();
    // The event thread is created last, so after a throw only the delivery thread can be running.
    if (impl->delivery.joinable()) impl->delivery.join();
    libusb_hotplug_deregister_callback(impl->ctx, impl->handle);
    impl->drop_queue();
    libusb_exit(impl->ctx);
    return mtp_fail(MtpErrorKind::Io, e.code().message());
  }
  // If the stop was already requested, request_stop runs right here. start still succeeds, and
  // stop() must clear the watch before another start.
  if (stop.stop_possible()) impl->on_stop.emplace(stop, std::function<void()>([raw] { raw->request_stop(); }));
  impl_ = std::move(impl);
  return {};
}

void HotplugSource::stop() {
  if (!impl_) return;
  impl_->request_stop();
  // A thread cannot join itself. impl_ stays set, so start reports Busy until stop() or the
  // destructor runs on another thread and finishes the teardown.
  if (std::this_thread::get_id() == impl_->delivery.get_id()) return;
  // Destroying the stop callback waits for a request_stop running on another thread, so none can
  // touch the context after libusb_exit.
  impl_->on_stop.reset();
  if (impl_->events.joinable()) impl_->events.join();
  libusb_hotplug_deregister_callback(impl_->ctx, impl_->handle);
  if (impl_->delivery.joinable()) impl_->delivery.join();
  impl_->drop_queue();
  libusb_exit(impl_->ctx);
  impl_.reset();
}

}  // namespace porvale::mtp

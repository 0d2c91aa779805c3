// Reads and uploads of a simulated session. Content is read, and sinks, sources and
// progress callbacks are called, without the device's lock; the lock is taken between
// chunks only to see whether the plug has been pulled.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "sim_session.hpp"

namespace porvale::sim::detail {
namespace {

using engine::MtpErrorKind;
using mtp::mtp_fail;

// Mixed with the handle by XOR, so each object gets its own seed for the bytes past its end.
constexpr std::uint64_t kLongSeed = 0x10C0FFEEull;
// The most that one read from an upload source asks for, and so the largest step between two
// progress calls.
constexpr std::size_t kUploadChunk = 64 * 1024;

// What a read of one Object works with, taken under the lock.
struct ReadPlan {
  // Shared ownership keeps these bytes alive after the lock is released, even if the object is
  // deleted or gets new content during the read.
  std::shared_ptr<const Content> content;
  std::uint64_t end = 0;  // the bytes this read can deliver in all
};

// Works out the end in order: content of 1000 bytes with deliver 600 and extra 50 ends at 650. A
// deliver above the content size changes nothing, so 2000 would give 1000 + 50.
mtp::MtpResult<ReadPlan> plan_read(DeviceState& s, std::uint32_t handle, const Triggered& t) {
  std::lock_guard lk(s.mu);
  const auto* o = s.object(handle);
  if (!o) return mtp_fail(MtpErrorKind::NotFound);
  if (!o->content) return mtp_fail(MtpErrorKind::DeviceError, "object is a folder");
  ReadPlan plan{o->content, o->content->size()};
  if (t.deliver) plan.end = std::min(plan.end, *t.deliver);
  plan.end += t.extra;
  return plan;
}

// Pulls the plug because a "disconnect" fault reached its byte.
tl::unexpected<mtp::MtpError> disconnect_now(DeviceState& s, std::uint64_t fault_id) {
  // Takes the lock itself, so callers must not hold it.
  std::lock_guard lk(s.mu);
  s.spend(fault_id);
  s.cut();
  return mtp_fail(MtpErrorKind::Disconnected);
}

bool still_connected(DeviceState& s, std::uint64_t epoch) {
  std::lock_guard lk(s.mu);
  return s.connected(epoch);
}

}  // namespace

mtp::MtpStatus fill_read(const Content& content, std::uint32_t handle, const Triggered& t, std::uint64_t offset,
                         std::span<std::uint8_t> into) {
  const std::uint64_t size = content.size();
  // The test on offset keeps size - offset from wrapping. With 100 bytes of content, offset 90 and
  // room for 30, real is 10 and the other 20 bytes are seeded.
  const std::uint64_t real = offset >= size ? 0 : std::min<std::uint64_t>(into.size(), size - offset);
  if (real > 0)
    if (auto ok = content.read(offset, into.first(real)); !ok) return ok;
  if (real < into.size()) {
    // Made just long enough to reach the end of the requested range, so the read at offset + real
    // fits in it.
    const auto beyond = seeded_content(kLongSeed ^ handle, offset + into.size());
    if (auto ok = beyond->read(offset + real, into.subspan(real)); !ok) return ok;
  }
  // Runs last, so it can flip seeded bytes as well as content. Positions count from the start of
  // the object, not of this buffer.
  for (const auto& [from, length] : t.corrupt) {
    // A range reaching past the largest 64-bit value is cut there instead of wrapping to a small
    // end.
    const std::uint64_t last = length > UINT64_MAX - from ? UINT64_MAX : from + length;
    // Visits only the overlap with this read. A range from 50 of length 10, read at offset 55,
    // flips positions 55 to 59, which are indexes 0 to 4 of the buffer.
    for (std::uint64_t at = std::max(from, offset); at < std::min(last, offset + into.size()); ++at)
      into[at - offset] ^= 0xFF;
  }
  return {};
}

// An empty delivery succeeds without calling the sink.
mtp::MtpStatus SimSession::read_whole(std::uint32_t handle, const mtp::ChunkSink& sink) {
  auto t = begin("read_whole", fmt::format("read_whole {}", handle), handle);
  if (!t) return tl::unexpected(t.error());
  auto plan = plan_read(*state_, handle, *t);
  if (!plan) return tl::unexpected(plan.error());
  std::vector<std::uint8_t> chunk;
  for (std::uint64_t at = 0; at < plan->end;) {
    std::uint64_t n = std::min<std::uint64_t>(kWholeReadChunk, plan->end - at);
    // The bytes before the fault are delivered first. With a disconnect at 100 in a read of 300
    // that fits one chunk, the first turn delivers 100 and the second finds n at 0 and pulls the
    // plug. A read that ends exactly at 100 completes.
    if (t->disconnect && at + n > t->disconnect->first) {
      n = t->disconnect->first - at;
      if (n == 0) return disconnect_now(*state_, t->disconnect->second);
    }
    // Catches a plug pulled by another thread or during the previous sink call.
    if (!still_connected(*state_, life_->epoch)) return mtp_fail(MtpErrorKind::Disconnected);
    chunk.resize(n);
    if (auto ok = fill_read(*plan->content, handle, *t, at, chunk); !ok) return ok;
    if (!sink(chunk)) return mtp_fail(MtpErrorKind::OperationCancelled);
    at += n;
  }
  return {};
}

// Calls `buffer` at most once, and only after the checks have passed, with the number of bytes
// that will be filled. That number can be 0 and is never above `length`.
mtp::MtpResult<std::size_t> SimSession::partial(std::uint32_t handle, std::uint64_t offset, std::uint32_t length,
                                                const std::function<std::span<std::uint8_t>(std::size_t)>& buffer) {
  auto t = begin("read_partial", fmt::format("read_partial {} {} {}", handle, offset, length), handle);
  if (!t) return tl::unexpected(t.error());
  if (!caps_.partial_read) return mtp_fail(MtpErrorKind::NotSupported);
  // Limits only where the read starts. A read from 0xFFFFFFFF itself is accepted, whatever its
  // length.
  if (!caps_.partial_read_64 && offset > 0xFFFFFFFFull) return mtp_fail(MtpErrorKind::NotSupported);
  auto plan = plan_read(*state_, handle, *t);
  if (!plan) return tl::unexpected(plan.error());
  // An offset at or past the end is a successful read of 0 bytes. With an end of 100, offset 90
  // and length 30 give 10.
  const std::uint64_t n = offset >= plan->end ? 0 : std::min<std::uint64_t>(length, plan->end - offset);
  // Unlike read_whole, nothing is delivered when the range passes the fault: with a disconnect at
  // 100, 20 bytes from 80 succeed and 20 bytes from 90 fail as a whole.
  if (t->disconnect && offset + n > t->disconnect->first) return disconnect_now(*state_, t->disconnect->second);
  if (auto ok = fill_read(*plan->content, handle, *t, offset, buffer(n)); !ok) return tl::unexpected(ok.error());
  return static_cast<std::size_t>(n);
}

mtp::MtpResult<std::vector<std::uint8_t>> SimSession::read_partial(std::uint32_t handle, std::uint64_t offset,
                                                                   std::uint32_t length) {
  std::vector<std::uint8_t> bytes;
  auto n = partial(handle, offset, length, [&](std::size_t size) {
    // Sized to the bytes there are, so a short read gives a short vector.
    bytes.resize(size);
    return std::span<std::uint8_t>(bytes);
  });
  if (!n) return tl::unexpected(n.error());
  return bytes;
}

mtp::MtpResult<std::size_t> SimSession::read_partial_into(std::uint32_t handle, std::uint64_t offset,
                                                          std::span<std::uint8_t> into) {
  return partial(handle, offset, mtp::window_length(into), [&](std::size_t size) { return into.first(size); });
}

mtp::MtpResult<mtp::WindowBytes> SimSession::read_window(std::uint32_t handle, std::uint64_t offset,
                                                         std::span<std::uint8_t> scratch) {
  if (!library_windows_) return Session::read_window(handle, offset, scratch);
  // Stays null, with handed at 0, when partial fails before it asks for a buffer.
  std::uint8_t* held = nullptr;
  std::size_t handed = 0;
  auto n = partial(handle, offset, mtp::window_length(scratch), [&](std::size_t size) {
    // The window handed out is longer than the data by the surplus: 4096 bytes read with a surplus
    // of 512 make 4608. Only the first `size` bytes go to fill_read, so the tail keeps the 0xEE
    // fill.
    handed = size + window_surplus_;
    // At least one byte is asked for because malloc(0) may return null.
    held = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(handed, 1)));
    std::memset(held, 0xEE, handed);
    return std::span<std::uint8_t>(held, size);
  });
  // Takes over the buffer before the error test, since fill_read can fail after the allocation.
  auto window = mtp::WindowBytes::malloced(held, handed);
  if (!n) return tl::unexpected(n.error());
  return window;
}

// A failure before the object exists carries no handle. After the create phase each failure goes
// through `failed`, which stores what arrived and passes the handle on.
tl::expected<std::uint32_t, mtp::UploadFailure> SimSession::send_object(std::uint32_t storage_id,
                                                                        std::optional<std::uint32_t> parent,
                                                                        const mtp::NewObject& object,
                                                                        mtp::ByteSource& source,
                                                                        const mtp::UploadProgress& progress) {
  using Failure = tl::unexpected<mtp::UploadFailure>;
  auto t = begin("send_object",
                 fmt::format("send_object {} {} {} {}", storage_id, parent ? std::to_string(*parent) : "root",
                             object.name, object.size),
                 parent);
  if (!t) return Failure(mtp::UploadFailure{t.error(), std::nullopt});
  const auto& upload_fail = t->upload_fail;

  // Create phase: SendObjectInfo.
  std::uint32_t handle = 0;
  {
    // One lock covers the space check, the insert and the deduction, so no other call can take the
    // space in between.
    std::lock_guard lk(state_->mu);
    const auto key = parent_key(parent);
    if (auto ok = check_destination(storage_id, key); !ok) return Failure(mtp::UploadFailure{ok.error(), std::nullopt});
    auto* s = state_->storage(storage_id);
    if (s->tracks_free && object.size > s->info.free_space)
      return Failure(mtp::UploadFailure{{MtpErrorKind::StorageFull, {}}, std::nullopt});
    // Placed after the destination and space checks, so their errors win over this fault.
    if (upload_fail && !upload_fail->data_phase) {
      if (upload_fail->unplug) state_->cut();
      return Failure(mtp::UploadFailure{upload_fail->error, std::nullopt});
    }
    const std::uint16_t format = state_->caps.types_by_name ? mtp::format_for_name(object.name) : object.format;
    // The object appears with its announced size but empty content. The bytes are attached by
    // `keep` when the data phase ends.
    auto created = state_->insert(storage_id, key, object.name, format, object.size, bytes_content({}));
    if (!created)
      return Failure(mtp::UploadFailure{{MtpErrorKind::DeviceError, created.error().display()}, std::nullopt});
    handle = *created;
    if (s->tracks_free) s->info.free_space -= object.size;
  }

  // Data phase: SendObject. Whatever arrived stays on the device, as on a real one.
  std::vector<std::uint8_t> received;
  // Room for the announced size up front (the vector never regrows in the loop);
  // bounded so a bogus announcement cannot make the simulator reserve absurd memory.
  received.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(object.size, std::uint64_t{8} << 30)));
  // Moves `received` away, so it must be the last use of that vector. If the object was deleted
  // meanwhile, the bytes are dropped.
  const auto keep = [&] {
    std::lock_guard lk(state_->mu);
    if (auto* o = state_->object(handle)) o->content = bytes_content(std::move(received));
  };
  const auto failed = [&](mtp::MtpError e) {
    keep();
    return Failure(mtp::UploadFailure{std::move(e), handle});
  };
  std::vector<std::uint8_t> buffer(kUploadChunk);
  while (true) {
    // Tested before the completion check, so a fault at byte 100 of a 100-byte upload still fires
    // after all the bytes have arrived. One at byte 0 fires before the source is read.
    if (upload_fail && upload_fail->data_phase && received.size() >= upload_fail->at_byte) {
      if (upload_fail->unplug) {
        // This scope ends before `failed` runs, because `keep` takes the same lock.
        std::lock_guard lk(state_->mu);
        state_->cut();
      }
      return failed(upload_fail->error);
    }
    if (received.size() >= object.size) break;
    std::uint64_t want = std::min<std::uint64_t>(buffer.size(), object.size - received.size());
    // Stops exactly at the fault: for at_byte 70000 the source is asked for at most 65536 and then
    // 4464 bytes. The test at the top of the loop keeps the subtraction above zero.
    if (upload_fail && upload_fail->data_phase) want = std::min<std::uint64_t>(want, upload_fail->at_byte - received.size());
    auto got = source.read(std::span(buffer).first(want));
    if (!got) return failed(got.error());
    // `want` is at least 1 here, so a count of 0 means that the source has run dry.
    if (*got == 0)
      return failed({MtpErrorKind::InvalidData,
                     fmt::format("the source ended after {} of {} bytes", received.size(), object.size)});
    std::size_t n = *got;
    bool cut_here = false;
    // Fires only when bytes go past the fault position, so a disconnect at exactly the object size
    // lets the upload finish.
    if (t->disconnect && received.size() + n > t->disconnect->first) {
      n = t->disconnect->first - received.size();
      cut_here = true;
    }
    received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (cut_here) {
      // The returned error is dropped because the failure must also carry the handle.
      disconnect_now(*state_, t->disconnect->second);
      return failed({MtpErrorKind::Disconnected, {}});
    }
    if (!still_connected(*state_, life_->epoch)) return failed({MtpErrorKind::Disconnected, {}});
    // Called after the last piece too, so returning false there cancels an upload whose bytes have
    // all arrived. An empty object makes no progress call.
    if (progress && !progress(received.size(), object.size)) return failed({MtpErrorKind::OperationCancelled, {}});
  }
  keep();
  return handle;
}

}  // namespace porvale::sim::detail

/*
 * Copies one Object from the device into a staged local file and puts it in place only once the
 * copy is complete. fetch_object does the work the entry points share: it looks up the Object,
 * opens the staged file, passes the chunks from read_object through BufferedWriter, then flushes,
 * closes and compares the byte count. It hands back a Fetched whose file is closed but not yet
 * committed, so the caller must commit, keep or discard it. download_file commits at once,
 * replacing what is there; download_into can first check the staged bytes against the device, and
 * download_to forwards to it.
 */
#include "porvale/engine/download.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "fetch.hpp"
#include "object_reads.hpp"
#include "port_ids.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/verify.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWriteBuffer = 8u << 20;

// Collects chunks into 8 MiB writes; a chunk that fills the buffer on its own goes
// straight to the file. The buffer is no larger than the Object: 8 MiB taken and given back
// for each small file costs a mapping each, and raises the allocator's threshold for
// mapping blocks, after which it keeps the freed listings of a big folder for good.
class BufferedWriter {
 public:
  // A size of 0 reserves nothing. The size is only a hint: if more bytes arrive than were
  // announced, the vector grows as needed, up to the 8 MiB at which it is flushed.
  BufferedWriter(const StagedFile& file, std::uint64_t size)
      : file_(file), reserve_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kWriteBuffer))) {}

  Status append(std::span<const std::uint8_t> chunk) {
    // The direct write is allowed only with an empty buffer; otherwise these bytes would land in
    // the file ahead of older ones still waiting.
    if (buffer_.empty() && chunk.size() >= kWriteBuffer) return file_.write_all(chunk.data(), chunk.size());
    if (buffer_.capacity() == 0) buffer_.reserve(reserve_);
    while (!chunk.empty()) {
      // A full buffer is flushed before the next round, so there is room here and the loop always
      // advances. With 3 MiB waiting, a 10 MiB chunk gives 5 MiB to fill the buffer, and after the
      // flush the other 5 MiB wait in it.
      const std::size_t take = std::min(chunk.size(), kWriteBuffer - buffer_.size());
      buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
      chunk = chunk.subspan(take);
      if (buffer_.size() == kWriteBuffer) {
        if (auto f = flush(); !f) return f;
      }
    }
    return {};
  }

  // Has to be called after the last chunk, because the destructor writes nothing. The buffer is
  // emptied even when the write fails, so a failed flush cannot be repeated; fetch_object discards
  // the file then. Clearing keeps the capacity for the next fill.
  Status flush() {
    if (buffer_.empty()) return {};
    auto w = file_.write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
    return w;
  }

 private:
  // Held by reference: the staged file must stay where it is for as long as chunks are appended or
  // flushed.
  const StagedFile& file_;
  std::size_t reserve_;
  std::vector<std::uint8_t> buffer_;
};

void log_start(const Device& device, const std::string& name, std::uint64_t size, std::uint64_t handle,
               bool windowed) {
  Logger& logger = device.env().log();
  if (size > kLargeObject) {
    log(logger, Level::Info, kTransferTarget, "downloading a large Object",
        {{"file", name}, {"bytes", size}, {"windowed", windowed}});
  } else if (logger.enabled(Level::Debug, kTransferTarget)) {
    // Its fields are built only when the line is written: a selection downloads one file a
    // command, and this line is off by default.
    log(logger, Level::Debug, kTransferTarget, "downloading",
        {{"file", name}, {"bytes", size}, {"handle", handle}, {"windowed", windowed}});
  }
}

}  // namespace

void log_download_failure(const Device& device, const std::string& name, const StallWatch& watch,
                          std::uint64_t written, std::uint64_t size) {
  log(device.env().log(), Level::Info, kTransferTarget,
      fmt::format("the download failed after {} of silence, {} of {} bytes in, out of a {} budget",
                  format_duration(watch.silent_for()), written, size, format_duration(kStallBudget)),
      {{"file", name}});
}

// The metadata requests come before any local work, so an unknown storage or Object leaves no
// folder or staged file behind.
Result<Fetched> fetch_object(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                             const LocalDestination& target, LocalTarget rule, const ProgressSender& progress,
                             std::uint64_t transfer_id) {
  auto storage = timed_storage(device, storage_id);
  if (!storage) return fail(storage.error());
  auto object = port_id(handle);
  if (!object) return fail(object.error());
  auto info = object_info(device, *object);
  if (!info) return fail(info.error());
  const std::string name = info->name;
  const std::uint64_t size = info->size;
  const bool windowed = reads_windowed(device.supports_partial_download(), device.core().caps(), size);
  log_start(device, name, size, handle, windowed);

  // Missing parent folders are created only for a destination given as a path; one given as an
  // open folder is used as it is.
  if (!target.folder && target.path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.path.parent_path(), ec);
    if (ec) return fail(EngineError::io(ec.value()));
  }

  const Clock& clock = *device.env().clock;
  StallWatch watch(clock);
  std::uint64_t written = 0;
  StagedFiles* record = device.env().staged_files.get();
  LocalLeftovers* leftovers = device.env().local_leftovers.get();
  auto staged = target.folder ? StagedFile::open(target.folder, target.name, rule, record, leftovers)
                              : StagedFile::open(target.path, rule, record, leftovers);
  if (!staged) {
    log_download_failure(device, name, watch, written, size);
    return fail(staged.error());
  }
  ProgressTracker tracker(clock, name, size);
  TimePoint last_emit = clock.now();
  BufferedWriter writer(*staged, size);

  Status copied = read_object(
      device, *object, windowed, size, device.cancel(), [&] { watch.record_activity(); },
      [&](std::span<const std::uint8_t> chunk) -> Status {
        if (auto w = writer.append(chunk); !w) return w;
        // Counts bytes the writer has accepted, not bytes in the file: just under 8 MiB may still
        // be in the buffer, so progress can run ahead of the writes.
        written += chunk.size();
        emit_if_due(progress, last_emit, kProgressInterval, tracker, written, transfer_id);
        return {};
      });
  // Each step runs only if the one before succeeded, so copied keeps the first error and a later
  // step cannot hide it.
  if (copied) copied = writer.flush();
  if (copied) copied = staged->close();
  if (copied) {
    emit_final(progress, tracker, written, transfer_id);
    // A read that ends without an error can still be short: 90 bytes of an announced 100 fail here
    // as SizeMismatch{100, 90}. Past this point written equals size.
    if (written != size) copied = fail(EngineError::SizeMismatch{size, written});
  }
  // The one exit for failures after the staged file was opened, cancellation included: the partial
  // copy is discarded.
  if (!copied) {
    log_download_failure(device, name, watch, written, size);
    staged->discard();
    return fail(copied.error());
  }
  report_stall(device.env().log(), "download", name, watch);
  // The watch travels with the result so that a failed commit can still be logged with the silence
  // of this transfer.
  return Fetched{std::move(*staged), written, size, name, watch};
}

Result<std::uint64_t> download_file(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                                    const fs::path& local_path, ProgressSender progress, std::uint64_t transfer_id) {
  auto fetched = fetch_object(device, storage_id, handle, local_path, LocalTarget::Replace, progress, transfer_id);
  progress.reset();
  if (!fetched) return fail(fetched.error());
  if (auto placed = fetched->file.commit(); !placed) {
    log_download_failure(device, fetched->name, fetched->watch, fetched->bytes, fetched->size);
    return fail(placed.error());
  }
  return fetched->bytes;
}

Result<DownloadedFile> download_to(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                                   const fs::path& local_path, LocalTarget rule, bool verify,
                                   ProgressSender progress, std::uint64_t transfer_id, DownloadStep* failed_step) {
  return download_into(device, storage_id, handle, local_path, rule, verify, std::move(progress), transfer_id,
                       failed_step);
}

Result<DownloadedFile> download_into(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                                     const LocalDestination& local_path, LocalTarget rule, bool verify,
                                     ProgressSender progress, std::uint64_t transfer_id, DownloadStep* failed_step) {
  // Set before anything can fail. Only a failed check changes it, so a commit that fails is
  // reported as Copy too.
  if (failed_step) *failed_step = DownloadStep::Copy;
  auto fetched = fetch_object(device, storage_id, handle, local_path, rule, progress, transfer_id);
  progress.reset();
  if (!fetched) return fail(fetched.error());
  if (verify) {
    // The check reads the staged file before the commit, so a copy that differs does not replace a
    // file already at the destination.
    auto checked = verify_against_device(device, fetched->file.contents(), storage_id, handle, fetched->bytes);
    if (!checked) {
      if (failed_step) *failed_step = DownloadStep::Check;
      // A cancelled check says nothing against the copy, which is complete by its byte count, so
      // it is kept if that replaces nothing. Any other failure discards it, whether the bytes
      // differed or the check could not finish.
      if (checked.error().is<EngineError::Cancelled>()) {
        fetched->file.keep_without_replacing();
      } else {
        fetched->file.discard();
      }
      return fail(checked.error());
    }
  }
  auto placed = fetched->file.commit();
  if (!placed) {
    log_download_failure(device, fetched->name, fetched->watch, fetched->bytes, fetched->size);
    return fail(placed.error());
  }
  // The path comes from the commit, not from the request, because under LocalTarget::FreshName the
  // two may differ.
  return DownloadedFile{fetched->bytes, std::move(*placed)};
}

}  // namespace porvale::engine

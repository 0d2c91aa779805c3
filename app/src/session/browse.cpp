// What the connected device holds: "list_storages", "walk" (one folder in one reply) and
// "walk_streaming" (one folder in "walk:chunk" events of up to 40 entries for one tab,
// always closed by an empty chunk marked done).
#include <fmt/format.h>

#include "frame/events.hpp"
#include "session/commands.hpp"
#include "session/object_handles.hpp"
#include "session/session.hpp"
#include "porvale/engine/log.hpp"
#include "porvale/engine/records_json.hpp"
#include "porvale/engine/scratch_repair.hpp"

namespace porvale::app::session {
namespace {

// Entries per "walk:chunk".
constexpr std::size_t kWalkChunkSize = 40;

shell::Json entries_json(const std::vector<engine::FileEntry>& entries) { return engine::to_json(entries); }

// `total` is the caller's count, not the size of `entries`: the closing chunk is empty and still
// carries the walk's total.
shell::Json walk_chunk(const std::string& tab_id, shell::Json entries, std::uint64_t total, bool done) {
  shell::Json j = shell::Json::object();
  j["tab_id"] = tab_id;
  j["entries"] = std::move(entries);
  j["total"] = total;
  j["done"] = done;
  return j;
}

// `start` must have been read from the same clock.
std::uint64_t ms_since(const engine::Clock& clock, engine::TimePoint start) { return engine::whole_ms(clock.now() - start); }

// Falls back to the system clock when the environment carries none, so callers need no null check.
engine::Clock& clock_of(const frame::AppHandle& app) {
  const auto& clock = app.env().clock;
  return clock ? *clock : *engine::system_clock();
}

}  // namespace

shell::CommandResult list_storages(const frame::AppHandle& app, Slot state) {
  auto session = current_device(*state);
  if (!session) return tl::unexpected(session.error());
  // The epoch is the one handed out with the device, so the result is tied to the session it ran
  // on rather than to whatever the slot holds afterwards.
  auto listed = wire(app, *state, session->epoch,
                     run_on(std::move(session->device), [](const engine::Device& d) { return d.storages(); }));
  if (!listed) return tl::unexpected(listed.error());
  engine::Logger& logger = app.env().log();
  for (const auto& s : *listed) {
    engine::log(logger, engine::Level::Info, kSessionTarget, "storage",
                {{"folder", s.description}, {"free", s.free_space}, {"capacity", s.total_capacity}});
  }
  return engine::to_json(*listed);
}

// Checks the session and the parent handle before any device work, then answers with the whole
// folder at once.
shell::CommandResult walk(const frame::AppHandle& app, Slot state, std::uint64_t storage_id, std::optional<std::uint64_t> parent_handle) {
  auto session = current_device(*state);
  if (!session) return tl::unexpected(session.error());
  auto parent = folder_or_root(parent_handle);
  if (!parent) return tl::unexpected(std::move(parent.error()));
  engine::Clock& clock = clock_of(app);
  const engine::TimePoint start = clock.now();
  // The lambda captures locals by reference, so the job must be over before this function goes on.
  auto listed = wire(app, *state, session->epoch, run_on(std::move(session->device), [&](const engine::Device& d) {
                       auto counted = d.walk_counted(storage_id, *parent);
                       // Repaired within the same device job and only after a listing that
                       // succeeded, on the very entries the reply is built from.
                       if (counted) engine::repair_listing(d, storage_id, *parent, counted->entries);
                       return counted;
                     }));
  if (!listed) return tl::unexpected(listed.error());
  engine::log(app.env().log(), engine::Level::Debug, kSessionTarget,
              fmt::format("walk returned {} entries in {}ms", listed->entries.size(), ms_since(clock, start)));
  shell::Json reply = shell::Json::object();
  reply["entries"] = entries_json(listed->entries);
  reply["skipped"] = listed->undescribed;
  return reply;
}

// Sends ordinary entries as they are read, then those held back, then the closing chunk. The reply
// carries only the counts, as the entries have gone out in events.
shell::CommandResult walk_streaming(const frame::AppHandle& app, Slot state, std::string tab_id, std::uint64_t storage_id,
                             std::optional<std::uint64_t> parent_handle) {
  auto session = current_device(*state);
  if (!session) return tl::unexpected(session.error());
  // A refused handle is an argument the walk never starts on: no chunk follows.
  auto parent = folder_or_root(parent_handle);
  if (!parent) return tl::unexpected(std::move(parent.error()));
  engine::Clock& clock = clock_of(app);
  const engine::TimePoint start = clock.now();
  // Scratch Objects of this program's interrupted work are held back until the folder has
  // been seen whole and an interrupted replace in it rolled back.
  std::vector<engine::FileEntry> held;
  // The latest count the sink was given. The chunk of held entries needs it even after a failed
  // walk, when there is no result to take a total from.
  std::uint64_t last_total = 0;
  // Called during the walk with each batch. If one of 40 entries is held, the chunk carries 39
  // while its total still counts the held one; a batch held entirely sends nothing.
  const engine::WalkSink sink = [&](std::vector<engine::FileEntry> batch, std::uint64_t total) {
    last_total = total;
    std::vector<engine::FileEntry> shown;
    // Only files can be held: a folder is shown at once, even under a scratch name.
    for (auto& e : batch) {
      (!e.is_folder && engine::is_stale_scratch_name(e.name) ? held : shown).push_back(std::move(e));
    }
    if (!shown.empty()) frame::events::emit(app, frame::events::kWalkChunk, walk_chunk(tab_id, entries_json(shown), total, false));
  };
  // Set inside the device job and read after it, to correct both the held chunk's total and the
  // final one.
  std::uint64_t removed = 0;
  // `wire` runs before the closing chunk: the page sees a lost session before "done".
  auto walked = wire(app, *state, session->epoch, run_on(std::move(session->device), [&](const engine::Device& d) {
                       auto streamed = d.walk_streaming(storage_id, *parent, kWalkChunkSize, sink);
                       // Repair waits for a walk that succeeded, since a partial listing does not
                       // show the folder whole, and for a stale backup among the held entries.
                       // Otherwise they go out as they were read.
                       if (streamed && engine::shows_stale_backup(held))
                         removed = engine::apply_scratch_changes(held, engine::repair_folder(d, storage_id, *parent));
                       return streamed;
                     }));
  // The counts are unsigned, so the subtraction is capped: 120 with 2 removed gives 118, and 1
  // with 2 removed gives 0 instead of wrapping round.
  if (walked) walked->total -= std::min(removed, walked->total);
  // Sent after a failed walk too, so entries already read still reach the tab. Nothing is sent
  // when none were held or the repair left none.
  if (!held.empty()) {
    frame::events::emit(app, frame::events::kWalkChunk, walk_chunk(tab_id, entries_json(held), last_total - std::min(removed, last_total), false));
  }
  // Comes before the error return below, so a failed walk also closes its stream, with a total of
  // 0.
  frame::events::emit(app, frame::events::kWalkChunk, walk_chunk(tab_id, shell::Json::array(), walked ? walked->total : 0, true));
  if (!walked) return tl::unexpected(walked.error());

  engine::Logger& logger = app.env().log();
  engine::log(logger, engine::Level::Debug, kSessionTarget,
              fmt::format("walk streamed {} entries in {}ms", walked->total, ms_since(clock, start)));
  // A partly described folder is still a success: the gap is logged here and counted in the
  // reply's "skipped".
  if (walked->skipped > 0) {
    engine::log(logger, engine::Level::Info, kSessionTarget,
                fmt::format("the Device would not describe {} of {} Objects in this folder", walked->skipped,
                            walked->total));
  }
  shell::Json reply = shell::Json::object();
  reply["total"] = walked->total;
  reply["skipped"] = walked->skipped;
  return reply;
}

}  // namespace porvale::app::session

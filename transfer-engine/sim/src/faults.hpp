// Scripted faults of the simulated device: their parsed form and when they fire.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "porvale/engine/clock.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::sim::detail {

enum class FaultType {
  Error,        // the call fails with `error`
  Latency,      // the call first sleeps `delay` on the clock
  Hang,         // the call blocks until the stalls are released or the plug is pulled
  Disconnect,   // a read or upload reaching byte `at_byte` fails Disconnected and unplugs
  Short,        // reads deliver only the first `deliver` bytes
  Long,         // reads deliver `extra` bytes beyond the size
  Corrupt,      // reads deliver bytes [from, from + length) flipped
  Undescribed,  // object_info and listings cannot describe `handle`
  ListAbort,    // a listing ends with `error` after `after` items
  UploadFail,   // send_object fails with `error`, before or after creating the Object
};

struct Fault {
  std::uint64_t id = 0;  // given when added, to find the fault again after a call
  FaultType type = FaultType::Error;
  std::string op;                      // empty: every operation the type acts on
  std::optional<std::uint32_t> handle;  // only calls on this Object (a listing: its folder)
  std::uint64_t call = 1;               // the n-th matching call fires
  bool onwards = false;                 // ... and every matching call after it
  std::uint64_t seen = 0;               // matching calls so far
  bool spent = false;                   // a Disconnect that has cut the device

  engine::MtpError error;
  bool unplug = false;  // Error: the device also counts as unplugged
  engine::Duration delay{};
  std::uint64_t at_byte = 0;
  std::uint64_t deliver = 0;
  std::uint64_t extra = 0;
  std::uint64_t from = 0;
  std::uint64_t length = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t after = 0;
  bool data_phase = false;

  // Counts a call of `operation` on `object` and tells whether this fault fires for it.
  bool fires(std::string_view operation, std::optional<std::uint32_t> object);
};

// A path ("/Storage/DCIM/a.jpg") or a handle in a fault, resolved to a handle.
using Resolver = std::function<std::optional<std::uint32_t>(const std::string& path)>;

// The parsed fault, or a one-line reason. "parent" faults are not parsed here: they change
// the tree at once (see DeviceState).
engine::Result<Fault> parse_fault(const nlohmann::json& j, const Resolver& resolve);

// The error kind named in JSON ("Disconnected", "Io", ...).
std::optional<engine::MtpErrorKind> kind_from_name(std::string_view name);

// True when a fault of `type` acts on calls of `operation` at all.
bool acts_on(FaultType type, std::string_view operation);

// True for the operation names of the request record (and "list_item").
bool is_operation(std::string_view name);

// The handle a fault names under `key`: a number, or a path resolved by `resolve`.
engine::Result<std::optional<std::uint32_t>> object_ref(const nlohmann::json& j, const char* key,
                                                         const Resolver& resolve);

}  // namespace porvale::sim::detail

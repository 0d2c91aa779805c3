/*
 * Turns the JSON form of a fault into a checked Fault and decides on which calls it fires. The
 * table in type_rows drives both: parse_fault uses it to refuse keys and operations that do not
 * fit the type, and acts_on uses it to match a call. After that, fires() counts matching calls
 * against the trigger that read_trigger stored. Bad input comes back as a failed result whose text
 * starts with "fault: ", and paths become handles through the resolver the caller passes.
 */
#include "faults.hpp"

#include <array>
#include <set>

#include <fmt/format.h>

namespace porvale::sim::detail {
namespace {

using engine::EngineError;
using engine::MtpErrorKind;
using nlohmann::json;

// The names a fault's "op" may have. An operation named in a row of type_rows must stand here too,
// or parse_fault refuses it as unknown.
constexpr std::array<std::string_view, 16> kOperations{
    "enumerate",     "open",          "storages",      "storage",     "list",        "object_info",
    "read_whole",    "read_partial",  "send_object",   "create_folder", "delete_object",
    "rename_object", "move_object",   "thumbnail",     "close",       "list_item"};

struct KindName {
  std::string_view name;
  MtpErrorKind kind;
};
// Spelling and case must match exactly, since kind_from_name compares the whole text. The array's
// size is written out and has to grow with a new row.
constexpr std::array<KindName, 17> kKinds{{
    {"NotFound", MtpErrorKind::NotFound},
    {"StaleHandle", MtpErrorKind::StaleHandle},
    {"AccessDenied", MtpErrorKind::AccessDenied},
    {"HeldExclusively", MtpErrorKind::HeldExclusively},
    {"PermissionDenied", MtpErrorKind::PermissionDenied},
    {"NotSupported", MtpErrorKind::NotSupported},
    {"Busy", MtpErrorKind::Busy},
    {"StorageFull", MtpErrorKind::StorageFull},
    {"OperationCancelled", MtpErrorKind::OperationCancelled},
    {"Disconnected", MtpErrorKind::Disconnected},
    {"DeviceReset", MtpErrorKind::DeviceReset},
    {"TimedOut", MtpErrorKind::TimedOut},
    {"NoDeviceFound", MtpErrorKind::NoDeviceFound},
    {"NoMtpInterface", MtpErrorKind::NoMtpInterface},
    {"InvalidData", MtpErrorKind::InvalidData},
    {"Io", MtpErrorKind::Io},
    {"DeviceError", MtpErrorKind::DeviceError},
}};

struct TypeRow {
  std::string_view name;
  FaultType type;
  std::set<std::string_view> ops;  // the operations it acts on; empty: any
  std::set<std::string_view> keys;  // its own keys beyond the common ones
};

// One row per fault type; a type without a row would never act, as acts_on returns false for it.
// "parent" has none because DeviceState::add_fault handles it before calling parse_fault.
const std::array<TypeRow, 10>& type_rows() {
  static const std::array<TypeRow, 10> rows{{
      {"error", FaultType::Error, {}, {"kind", "detail", "unplug"}},
      {"latency", FaultType::Latency, {}, {"ms"}},
      {"hang", FaultType::Hang, {}, {}},
      {"disconnect", FaultType::Disconnect, {"read_whole", "read_partial", "send_object"}, {"at_byte"}},
      {"short", FaultType::Short, {"read_whole", "read_partial"}, {"deliver"}},
      {"long", FaultType::Long, {"read_whole", "read_partial"}, {"extra"}},
      {"corrupt", FaultType::Corrupt, {"read_whole", "read_partial"}, {"from", "length"}},
      {"undescribed", FaultType::Undescribed, {"object_info", "list_item"}, {"kind", "detail"}},
      {"list_abort", FaultType::ListAbort, {"list"}, {"after", "kind", "detail", "folder"}},
      {"upload_fail", FaultType::UploadFail, {"send_object"}, {"phase", "at_byte", "kind", "detail", "unplug"}},
  }};
  return rows;
}

const std::set<std::string_view> kCommonKeys{"fault", "op", "object", "handle", "call", "from_call"};

EngineError bad(const std::string& why) { return EngineError::other(fmt::format("fault: {}", why)); }

engine::Result<std::uint64_t> number(const json& j, const char* key, std::uint64_t fallback) {
  if (!j.contains(key)) return fallback;
  const auto& v = j.at(key);
  // The parser stores 5 as unsigned, but a json value built from a C++ int is signed, so both are
  // accepted. The unsigned test comes first because a value above the int64 range would look
  // negative. 5.0 is a float and is refused.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    return engine::fail(bad(fmt::format("\"{}\" must be a whole number >= 0", key)));
  return v.get<std::uint64_t>();
}

engine::Result<engine::MtpError> error_of(const json& j, MtpErrorKind fallback) {
  engine::MtpError e{fallback, {}};
  if (j.contains("kind")) {
    if (!j.at("kind").is_string()) return engine::fail(bad("\"kind\" must be a text"));
    const auto kind = kind_from_name(j.at("kind").get<std::string>());
    if (!kind) return engine::fail(bad(fmt::format("unknown error kind \"{}\"", j.at("kind").get<std::string>())));
    e.kind = *kind;
  }
  if (j.contains("detail")) {
    if (!j.at("detail").is_string()) return engine::fail(bad("\"detail\" must be a text"));
    e.detail = j.at("detail").get<std::string>();
  }
  return e;
}

// The trigger: "call": n fires on the n-th matching call only, "from_call": n on it and every
// later one. Without either, `every` tells the type's default (every call, or the first).
engine::Status read_trigger(const json& j, Fault& f, bool every) {
  if (j.contains("call") && j.contains("from_call")) return engine::fail(bad("give \"call\" or \"from_call\", not both"));
  auto call = number(j, "call", 0);
  auto from = number(j, "from_call", 0);
  if (!call) return engine::fail(call.error());
  if (!from) return engine::fail(from.error());
  // Looks for the key and not for a non-zero value, so that an explicit 0 reaches the check below
  // and fails.
  if (j.contains("call") || j.contains("from_call")) {
    f.call = j.contains("call") ? *call : *from;
    f.onwards = j.contains("from_call");
    if (f.call == 0) return engine::fail(bad("calls are counted from 1"));
  } else {
    // Call 1 with onwards set means every call; without it, only the first.
    f.call = 1;
    f.onwards = every;
  }
  return {};
}

}  // namespace

std::optional<MtpErrorKind> kind_from_name(std::string_view name) {
  for (const auto& row : kKinds)
    if (row.name == name) return row.kind;
  return std::nullopt;
}

bool is_operation(std::string_view name) {
  for (auto op : kOperations)
    if (op == name) return true;
  return false;
}

// An empty operation set means any operation, so a latency fault can act on "close" while a short
// one cannot.
bool acts_on(FaultType type, std::string_view operation) {
  for (const auto& row : type_rows())
    if (row.type == type) return row.ops.empty() || row.ops.contains(operation);
  return false;
}

// Changes the fault: a call that passes the filters is counted whether or not it fires, so ask
// once per call. With "call": 2 the answers are false, true, false; with "from_call": 2 they are
// false, true, true.
bool Fault::fires(std::string_view operation, std::optional<std::uint32_t> object) {
  if (spent) return false;
  if (!op.empty() && op != operation) return false;
  // A fault bound to an Object does not match a call that names none, since an empty optional
  // differs from a handle.
  if (handle && handle != object) return false;
  ++seen;
  return onwards ? seen >= call : seen == call;
}

// The result has two layers: a failure is bad input, an empty optional is an absent key, so
// callers test both.
engine::Result<std::optional<std::uint32_t>> object_ref(const json& j, const char* key, const Resolver& resolve) {
  if (!j.contains(key)) return std::optional<std::uint32_t>{};
  const auto& v = j.at(key);
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0 || n > 0xFFFFFFFF) return engine::fail(bad(fmt::format("\"{}\" is not a handle", key)));
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(n)};
  }
  if (!v.is_string()) return engine::fail(bad(fmt::format("\"{}\" must be a path or a handle", key)));
  // A path is looked up now and only its handle is kept, so the fault stays tied to that handle,
  // whatever is at the path later.
  const auto found = resolve(v.get<std::string>());
  if (!found) return engine::fail(bad(fmt::format("no object at \"{}\"", v.get<std::string>())));
  return std::optional<std::uint32_t>{*found};
}

engine::Result<Fault> parse_fault(const json& j, const Resolver& resolve) {
  if (!j.is_object() || !j.contains("fault") || !j.at("fault").is_string())
    return engine::fail(bad("a fault is an object with a \"fault\" type"));
  const auto type_name = j.at("fault").get<std::string>();
  const TypeRow* row = nullptr;
  for (const auto& r : type_rows())
    if (r.name == type_name) row = &r;
  if (!row) return engine::fail(bad(fmt::format("unknown fault type \"{}\"", type_name)));
  // An unknown key is an error, so a misspelt one cannot be silently ignored. This also lets the
  // code below read "kind" or "unplug" without asking whether the type has them.
  for (const auto& [key, value] : j.items())
    if (!kCommonKeys.contains(key) && !row->keys.contains(key))
      return engine::fail(bad(fmt::format("unknown key \"{}\" for a \"{}\" fault", key, type_name)));

  Fault f;
  f.type = row->type;
  if (j.contains("op")) {
    if (!j.at("op").is_string()) return engine::fail(bad("\"op\" must be a text"));
    f.op = j.at("op").get<std::string>();
    if (!is_operation(f.op)) return engine::fail(bad(fmt::format("unknown operation \"{}\"", f.op)));
    if (!row->ops.empty() && !row->ops.contains(f.op))
      return engine::fail(bad(fmt::format("a \"{}\" fault does not act on \"{}\"", type_name, f.op)));
  }
  // These types have an empty operation set and would otherwise fire on every operation; the
  // others are limited by their row.
  const bool needs_op = f.type == FaultType::Error || f.type == FaultType::Latency || f.type == FaultType::Hang;
  if (needs_op && f.op.empty()) return engine::fail(bad(fmt::format("a \"{}\" fault needs \"op\"", type_name)));
  if (f.type == FaultType::Error && f.op == "list_item")
    return engine::fail(bad("use \"undescribed\" or \"list_abort\" for failing listing items"));

  auto handle = object_ref(j, j.contains("handle") ? "handle" : "object", resolve);
  if (!handle) return engine::fail(handle.error());
  f.handle = *handle;
  // The folder is matched through the same field, so it replaces an "object" or "handle" given
  // beside it.
  if (f.type == FaultType::ListAbort && j.contains("folder")) {
    auto folder = object_ref(j, "folder", resolve);
    if (!folder) return engine::fail(folder.error());
    f.handle = *folder;
  }

  // Left out are error, hang and upload_fail, which without a trigger fire on the first matching
  // call only. A disconnect fires on each one until spend() retires it.
  const bool every_call = f.type == FaultType::Latency || f.type == FaultType::Short || f.type == FaultType::Long ||
                          f.type == FaultType::Corrupt || f.type == FaultType::Undescribed ||
                          f.type == FaultType::ListAbort || f.type == FaultType::Disconnect;
  if (auto ok = read_trigger(j, f, every_call); !ok) return engine::fail(ok.error());

  const auto fallback = f.type == FaultType::Undescribed  ? MtpErrorKind::InvalidData
                        : f.type == FaultType::UploadFail ? MtpErrorKind::StorageFull
                                                          : MtpErrorKind::Io;
  auto error = error_of(j, fallback);
  if (!error) return engine::fail(error.error());
  f.error = *error;
  // error_of has already filled in Io for a missing kind, so the omission can only be noticed by
  // looking for the key.
  if (f.type == FaultType::Error && !j.contains("kind")) return engine::fail(bad("an \"error\" fault needs \"kind\""));
  if (j.contains("unplug")) {
    if (!j.at("unplug").is_boolean()) return engine::fail(bad("\"unplug\" must be true or false"));
    f.unplug = j.at("unplug").get<bool>();
  }

  switch (f.type) {
    case FaultType::Latency: {
      auto ms = number(j, "ms", 0);
      if (!ms) return engine::fail(ms.error());
      f.delay = std::chrono::milliseconds(*ms);
      break;
    }
    case FaultType::Disconnect: {
      if (!j.contains("at_byte")) return engine::fail(bad("a \"disconnect\" fault needs \"at_byte\""));
      auto at = number(j, "at_byte", 0);
      if (!at) return engine::fail(at.error());
      f.at_byte = *at;
      // Replaces the Io fallback; the type's row allows no "kind", so a disconnect is always
      // reported as Disconnected.
      f.error = {MtpErrorKind::Disconnected, {}};
      break;
    }
    case FaultType::Short: {
      auto deliver = number(j, "deliver", 0);
      if (!deliver) return engine::fail(deliver.error());
      f.deliver = *deliver;
      break;
    }
    case FaultType::Long: {
      auto extra = number(j, "extra", 1);
      if (!extra) return engine::fail(extra.error());
      f.extra = *extra;
      break;
    }
    case FaultType::Corrupt: {
      auto from = number(j, "from", 0);
      // Without "length" the range has no end. The default is the largest 64-bit number, so from +
      // length would wrap for any "from" above 0.
      auto length = number(j, "length", std::numeric_limits<std::uint64_t>::max());
      if (!from) return engine::fail(from.error());
      if (!length) return engine::fail(length.error());
      f.from = *from;
      f.length = *length;
      break;
    }
    case FaultType::Undescribed:
      // Without a handle the fault would match every Object, so one is required here.
      if (!f.handle) return engine::fail(bad("an \"undescribed\" fault needs \"object\" or \"handle\""));
      break;
    case FaultType::ListAbort: {
      auto after = number(j, "after", 0);
      if (!after) return engine::fail(after.error());
      f.after = *after;
      break;
    }
    case FaultType::UploadFail: {
      // value() throws when the key holds something other than a text, so the type is checked
      // first.
      if (j.contains("phase") && !j.at("phase").is_string()) return engine::fail(bad("\"phase\" must be a text"));
      const std::string phase = j.value("phase", std::string("create"));
      if (phase != "create" && phase != "data")
        return engine::fail(bad("\"phase\" is \"create\" or \"data\""));
      f.data_phase = phase == "data";
      auto at = number(j, "at_byte", 0);
      if (!at) return engine::fail(at.error());
      f.at_byte = *at;
      break;
    }
    case FaultType::Error:
    // Their operation, trigger and error were filled in above, and their rows have no further keys
    // to read.
    case FaultType::Hang:
      break;
  }
  return f;
}

}  // namespace porvale::sim::detail

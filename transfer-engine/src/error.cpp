/*
 * Turns the engine's error values into text and answers yes-or-no questions about them. An
 * EngineError holds one case of a variant; display() words the whole case, cause() gives the
 * reason without its prefix, and plain() adds a readable hint to display() when the text carries a
 * known code. The MTP questions go through mtp_error(), which sees the Mtp case alone, so an
 * MtpUpload answers them as if no MTP error were there.
 */
#include "porvale/engine/error.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

namespace porvale::engine {
namespace {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without words; the return after it serves a value outside the list.
std::string_view kind_text(MtpErrorKind kind) {
  switch (kind) {
    case MtpErrorKind::NotFound: return "not found";
    case MtpErrorKind::StaleHandle: return "stale object handle (device re-keyed it; re-list and retry)";
    case MtpErrorKind::AccessDenied: return "access denied";
    case MtpErrorKind::HeldExclusively: return "device is held exclusively by another process";
    case MtpErrorKind::PermissionDenied: return "permission denied accessing the device";
    case MtpErrorKind::NotSupported: return "operation not supported by this device";
    case MtpErrorKind::Busy: return "device busy";
    case MtpErrorKind::StorageFull: return "storage full";
    case MtpErrorKind::OperationCancelled: return "operation cancelled";
    case MtpErrorKind::Disconnected: return "device disconnected";
    case MtpErrorKind::DeviceReset: return "device was reset to recover from a wedged cancel; reopen to continue";
    case MtpErrorKind::TimedOut: return "operation timed out";
    case MtpErrorKind::NoDeviceFound: return "no device found";
    case MtpErrorKind::NoMtpInterface: return "No MTP interface found on device";
    case MtpErrorKind::InvalidData: return "invalid data";
    case MtpErrorKind::Io: return "I/O error";
    case MtpErrorKind::DeviceError: return "device error";
  }
  return "unknown error";
}

// The kinds whose detail text() always appends. HeldExclusively is handled there on its own, and
// the remaining kinds drop their detail: a TimedOut with one still reads "operation timed out".
bool carries_text(MtpErrorKind kind) {
  return kind == MtpErrorKind::InvalidData || kind == MtpErrorKind::Io || kind == MtpErrorKind::DeviceError;
}

// Changes A to Z alone, whatever the locale, and leaves the bytes of UTF-8 sequences as they are.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The code must be written in lower case, because plain() looks for it in a lowered copy of the
// text.
struct PlainSentence {
  std::string_view code;
  std::string_view sentence;
};
// Tried in this order: the first code found in the text decides.
constexpr std::array<PlainSentence, 4> kPlainSentences{{
    {"0xe00002c5", "another app has taken the Device's USB connection"},
    {"0xe00002ed", "the Device stopped responding"},
    {"0xe00002c0", "the Device is no longer attached"},
    {"0xe00002d6", "the Device did not answer in time"},
}};

// Joins the call operators of several lambdas in one object, so std::visit picks by case type; a
// case without a matching lambda does not compile.
template <class... F>
struct Overload : F... { using F::operator()...; };
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string MtpError::text() const {
  std::string s(kind_text(kind));
  // Without a detail the kind alone is the text: never a colon with nothing after it.
  if (carries_text(kind) && !detail.empty()) s += ": " + detail;
  // The holder found for a held interface ("held by gvfsd-mtp (pid 1234)") is what the user can act on.
  if (kind == MtpErrorKind::HeldExclusively && !detail.empty()) s += ": " + detail;
  return s;
}

// A kind not listed here counts as no transport failure, so a new kind must be added by hand if it
// is one.
bool is_transport_failure(MtpErrorKind kind) {
  switch (kind) {
    case MtpErrorKind::HeldExclusively:
    case MtpErrorKind::Disconnected:
    case MtpErrorKind::DeviceReset:
    case MtpErrorKind::TimedOut:
    case MtpErrorKind::Io:
      return true;
    default:
      return false;
  }
}

// The description is made here and stored, so a later change of errno cannot alter it.
EngineError EngineError::io(int errno_code) {
  // The category message is strerror_r underneath: safe from any thread.
  return Io{errno_code, std::generic_category().message(errno_code)};
}

// The pointer leads into this EngineError and must not outlive it.
const MtpError* EngineError::mtp_error() const {
  const auto* m = get<Mtp>();
  return m ? &m->error : nullptr;
}

bool EngineError::is_mtp(MtpErrorKind kind) const {
  const auto* m = mtp_error();
  return m && m->kind == kind;
}

std::string EngineError::display() const {
  return std::visit(
      Overload{
          [](const Mtp& e) { return fmt::format("MTP error: {}", e.error.text()); },
          [](const MtpUpload& e) {
            // The advice to check the Device appears only when a name for the partial Object is
            // set.
            if (!e.part_left) return fmt::format("MTP upload error: {}", e.text);
            return fmt::format("MTP upload error: {}. The Upload was cut short and may have left part of {} on the "
                               "Device: check it there, or delete it and upload it again.",
                               e.text, *e.part_left);
          },
          [](const Io& e) { return fmt::format("IO error: {}", e.description); },
          [](const NoDevice&) { return std::string("No device connected"); },
          [](const Cancelled&) { return std::string("Transfer cancelled"); },
          [](const SizeMismatch& e) { return fmt::format("Size mismatch: expected {}, got {}", e.expected, e.got); },
          [](const ChecksumMismatch&) { return std::string("Checksum mismatch"); },
          [](const InvalidPath& e) { return fmt::format("Invalid path: {}", e.text); },
          [](const AlreadyExists& e) {
            return fmt::format("{} already exists in this folder{}", e.name, e.folder ? " as a folder" : "");
          },
          [](const Unsupported& e) { return fmt::format("Unsupported: {}", e.text); },
          [](const Other& e) { return e.text; },
      },
      case_);
}

// An Io case gives "No space left on device" here and "IO error: No space left on device" from
// display(). Cases not listed fall back to display().
std::string EngineError::cause() const {
  if (const auto* m = get<Mtp>()) return m->error.text();
  if (const auto* u = get<MtpUpload>()) return u->text;
  if (const auto* io = get<Io>()) return io->description;
  if (const auto* p = get<InvalidPath>()) return p->text;
  if (const auto* u = get<Unsupported>()) return u->text;
  return display();
}

// The search uses the lowered copy but the answer keeps the original text: "MTP error: I/O error:
// 0xE00002ED" gains " (the Device stopped responding)".
std::string EngineError::plain() const {
  std::string s = display();
  const MtpError* m = mtp_error();
  if (!m || m->kind != MtpErrorKind::Io) return s;
  const std::string lowered = ascii_lower(m->text());
  for (const auto& p : kPlainSentences) {
    if (lowered.find(p.code) != std::string::npos) return fmt::format("{} ({})", s, p.sentence);
  }
  return s;
}

// A taken interface shows up either as its own kind or as an Io error with this code, which is
// also the first entry of kPlainSentences; keep the two in step.
bool EngineError::is_interface_taken() const {
  const MtpError* m = mtp_error();
  if (!m) return false;
  if (m->kind == MtpErrorKind::HeldExclusively) return true;
  return m->kind == MtpErrorKind::Io && ascii_lower(m->text()).find("0xe00002c5") != std::string::npos;
}

}  // namespace porvale::engine

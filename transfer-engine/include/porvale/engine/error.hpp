// The engine's error type: every fallible engine operation returns Result<T>,
// carrying one EngineError whose display text is one line of English.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

namespace porvale::engine {

// The MTP library's error kinds, carried unchanged inside EngineError::Mtp.
enum class MtpErrorKind {
  NotFound,
  StaleHandle,
  AccessDenied,
  HeldExclusively,
  PermissionDenied,
  NotSupported,
  Busy,
  StorageFull,
  OperationCancelled,
  Disconnected,
  DeviceReset,
  TimedOut,
  NoDeviceFound,
  NoMtpInterface,  // a device is attached but offers no interface MTP could run on
  InvalidData,  // carries a text
  Io,           // carries a text (the USB layer's words for USB failures)
  DeviceError,  // carries a text
};

// One MTP library error: its kind and, for the three kinds that carry one, its text.
struct MtpError {
  MtpErrorKind kind{};
  std::string detail;

  // The library's text of the error, e.g. "not found" or "I/O error: pipe stall".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const MtpError&, const MtpError&) = default;
};

// A transport failure ends the session: the device is gone or unusable.
[[nodiscard]] bool is_transport_failure(MtpErrorKind kind);

class EngineError {
 public:
  struct Mtp { MtpError error; };
  // `part_left`: the name on the Device under which part of the file may stand, when the
  // Object the upload created could not be deleted again.
  struct MtpUpload { std::string text; std::optional<std::string> part_left = std::nullopt; };
  struct Io { int code; std::string description; };
  struct NoDevice {};
  struct Cancelled {};
  struct SizeMismatch { std::uint64_t expected; std::uint64_t got; };
  struct ChecksumMismatch {};
  struct InvalidPath { std::string text; };
  // `folder`: a folder holds the name (a file never replaces one); false when a file does,
  // or when the refusal cannot tell.
  struct AlreadyExists { std::string name; bool folder = false; };
  struct Unsupported { std::string text; };
  struct Other { std::string text; };

  using Case = std::variant<Mtp, MtpUpload, Io, NoDevice, Cancelled, SizeMismatch,
                            ChecksumMismatch, InvalidPath, AlreadyExists, Unsupported, Other>;

  // Implicit from any case, so `return fail(EngineError::Cancelled{})` and
  // `return EngineError::InvalidPath{"..."}` both read naturally.
  template <class C>
    requires(!std::is_same_v<std::decay_t<C>, EngineError> && std::is_constructible_v<Case, C>)
  EngineError(C&& c) : case_(std::forward<C>(c)) {}  // NOLINT
  EngineError(MtpError e) : case_(Mtp{std::move(e)}) {}  // NOLINT

  static EngineError mtp(MtpErrorKind kind, std::string detail = {}) { return MtpError{kind, std::move(detail)}; }
  // An operating-system error from errno (or a std::error_code value).
  static EngineError io(int errno_code);
  static EngineError invalid_path(std::string text) { return InvalidPath{std::move(text)}; }
  static EngineError other(std::string text) { return Other{std::move(text)}; }

  [[nodiscard]] const Case& value() const { return case_; }
  template <class T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(case_); }
  template <class T> [[nodiscard]] const T* get() const { return std::get_if<T>(&case_); }

  // The MTP kind when this is EngineError::Mtp.
  [[nodiscard]] const MtpError* mtp_error() const;
  [[nodiscard]] bool is_mtp(MtpErrorKind kind) const;

  // The display text ("MTP error: not found", "Transfer cancelled", ...).
  [[nodiscard]] std::string display() const;
  // The failure's own words, without the words of its kind: "access denied" where the display
  // text is "MTP error: access denied", "Permission denied" for "IO error: Permission denied".
  [[nodiscard]] std::string cause() const;
  // The text shown to the user: the display text, plus a plain sentence for a few USB codes.
  [[nodiscard]] std::string plain() const;
  // True when another program holds the device's USB interface.
  [[nodiscard]] bool is_interface_taken() const;

  friend bool operator==(const EngineError& a, const EngineError& b) { return a.display() == b.display(); }

 private:
  Case case_;
};

template <class T>
using Result = tl::expected<T, EngineError>;
using Status = Result<void>;

inline tl::unexpected<EngineError> fail(EngineError e) { return tl::unexpected<EngineError>(std::move(e)); }

}  // namespace porvale::engine

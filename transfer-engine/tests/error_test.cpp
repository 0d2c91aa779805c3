/*
 * Fixes the exact words an EngineError gives in its three texts, and the behaviour of the Cancel
 * flag that leads to "Transfer cancelled". The two tables pair an error with its expected text:
 * plain() is the full sentence with its hint, and cause() is the part without the kind of error
 * before it. Both are compared in full, so a change of wording in the engine has to be made here
 * too.
 */
#include "porvale/engine/error.hpp"
#include "porvale/engine/cancel.hpp"

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

struct PlainCase {
  const char* label;
  EngineError error;
  std::string plain;
  // Whether is_interface_taken() must hold, kept apart from the text because callers can ask it
  // without reading words.
  bool taken;
};

TEST(EngineError, PlainAndInterfaceTaken) {
  // A known code adds its hint in brackets for the Io kind alone: the same 0xe00002c5 in a device
  // error adds none and does not count as taken. With two codes in one text, the c5 one wins
  // although the other stands first. Upper and lower case match alike.
  const PlainCase cases[] = {
      {"c5_beats_ed", EngineError::mtp(MtpErrorKind::Io, "pipe 0xe00002ed then 0xe00002c5"),
       "MTP error: I/O error: pipe 0xe00002ed then 0xe00002c5 (another app has taken the Device's USB connection)",
       true},
      {"upper_case_d6", EngineError::mtp(MtpErrorKind::Io, "kIOReturn 0xE00002D6"),
       "MTP error: I/O error: kIOReturn 0xE00002D6 (the Device did not answer in time)", false},
      {"c0", EngineError::mtp(MtpErrorKind::Io, "0xe00002c0"),
       "MTP error: I/O error: 0xe00002c0 (the Device is no longer attached)", false},
      {"io_without_code", EngineError::mtp(MtpErrorKind::Io, "stall"), "MTP error: I/O error: stall", false},
      // A kind that carries a text but was given none ends without a colon.
      {"io_without_detail", EngineError::mtp(MtpErrorKind::Io), "MTP error: I/O error", false},
      {"device_error_without_detail", EngineError::mtp(MtpErrorKind::DeviceError), "MTP error: device error", false},
      {"invalid_data_without_detail", EngineError::mtp(MtpErrorKind::InvalidData), "MTP error: invalid data", false},
      {"device_error_with_code", EngineError::mtp(MtpErrorKind::DeviceError, "0xe00002c5"),
       "MTP error: device error: 0xe00002c5", false},
      {"invalid_data_with_code", EngineError::mtp(MtpErrorKind::InvalidData, "0xe00002c5"),
       "MTP error: invalid data: 0xe00002c5", false},
      {"held", EngineError::mtp(MtpErrorKind::HeldExclusively),
       "MTP error: device is held exclusively by another process", true},
      {"held_with_holder", EngineError::mtp(MtpErrorKind::HeldExclusively, "held by gvfsd-mtp (pid 4242)"),
       "MTP error: device is held exclusively by another process: held by gvfsd-mtp (pid 4242)", true},
      // Only the kinds that carry a text or a holder show their detail.
      {"not_found_with_detail", EngineError::mtp(MtpErrorKind::NotFound, "ignored"), "MTP error: not found", false},
      {"no_mtp_interface", EngineError::mtp(MtpErrorKind::NoMtpInterface),
       "MTP error: No MTP interface found on device", false},
      {"other", EngineError::other("plain words"), "plain words", false},
      {"exists", EngineError::AlreadyExists{"a.txt"}, "a.txt already exists in this folder", false},
      {"size", EngineError::SizeMismatch{10, 7}, "Size mismatch: expected 10, got 7", false},
      {"cancelled", EngineError::Cancelled{}, "Transfer cancelled", false},
      {"no_device", EngineError::NoDevice{}, "No device connected", false},
      {"upload", EngineError::MtpUpload{"x"}, "MTP upload error: x", false},
      {"invalid_path", EngineError::invalid_path("empty path"), "Invalid path: empty path", false},
      {"unsupported", EngineError::Unsupported{"no"}, "Unsupported: no", false},
      {"checksum", EngineError::ChecksumMismatch{}, "Checksum mismatch", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.error.plain(), c.plain);
    EXPECT_EQ(c.error.is_interface_taken(), c.taken);
  }
}

// The page words a failure from these without reading the display text.
TEST(EngineError, TheCauseIsTheTextWithoutItsKind) {
  // An MTP error loses just "MTP error: " and keeps its own kind, as in "device error: no room";
  // an I/O error keeps only the system's description.
  const struct {
    const char* label;
    EngineError error;
    const char* cause;
  } cases[] = {
      {"mtp", EngineError::mtp(MtpErrorKind::AccessDenied), "access denied"},
      {"mtp_detail", EngineError::mtp(MtpErrorKind::DeviceError, "no room"), "device error: no room"},
      {"io", EngineError::io(EACCES), "Permission denied"},
      {"upload", EngineError::MtpUpload{"storage full"}, "storage full"},
      {"invalid_path", EngineError::invalid_path("unusable folder name: .."), "unusable folder name: .."},
      {"other", EngineError::other("plain words"), "plain words"},
      {"cancelled", EngineError::Cancelled{}, "Transfer cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.error.cause(), c.cause);
  }
}

TEST(EngineError, IoUsesTheSystemDescription) {
  EXPECT_EQ(EngineError::io(ENOENT).display(), "IO error: No such file or directory");
}

TEST(Cancel, CopiesShareOneFlagThatStaysSet) {
  Cancel a;
  Cancel b = a;
  Cancel other;
  // check() gives a value while the flag is unset and an error once it is set, so it can be used
  // like any other Result.
  EXPECT_TRUE(a.check().has_value());
  // Cancelled through the copy and seen through the first one, which is how a caller can stop work
  // that holds its own copy.
  b.cancel();
  EXPECT_TRUE(a.is_cancelled());
  ASSERT_FALSE(a.check().has_value());
  EXPECT_EQ(a.check().error().display(), "Transfer cancelled");
  EXPECT_FALSE(other.is_cancelled());
  // same_as compares the shared flag and not its state, so a separately made Cancel is never the
  // same.
  EXPECT_TRUE(a.same_as(b));
  EXPECT_FALSE(a.same_as(other));
}

}  // namespace
}  // namespace porvale::engine

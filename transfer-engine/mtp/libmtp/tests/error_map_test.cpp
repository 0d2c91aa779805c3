// The error-stack table, fed with texts libmtp 1.1.20 writes.
#include <gtest/gtest.h>

#include <vector>

#include "../error_map.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

using N = StackNumber;

// One case for map_error_stack: the stack libmtp left behind, the answer the presence check would
// give, and the kind that must come out of the two.
struct Row {
  const char* label;
  std::vector<StackEntry> stack;
  // The answer handed back if the mapper asks whether the device has left. It decides only where
  // the stack leaves that open: an 02ff entry alone gives Io when false and Disconnected when
  // true, while a NO_DEVICE text gives Disconnected even when this is false.
  bool gone;
  MtpErrorKind kind;
};

// The table covers both hex spellings (200f and 200C), stacks that repeat one code in several
// entries, and an empty stack. In the cancel row the 02ff entry comes first and the device is
// gone, which would give Disconnected on its own, so the result shows that a Cancelled entry wins
// wherever it stands in the stack.
const std::vector<Row>& rows() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid
  // while a test loops over it.
  static const std::vector<Row> r = {
      {"invalid handle",
       {{N::PtpLayer, "PTP Layer error 2009: LIBMTP_Get_File_To_File_Descriptor(): Could not get file from device."},
        {N::PtpLayer, "Error 2009: Invalid ObjectHandle"}},
       false, MtpErrorKind::StaleHandle},
      {"access denied",
       {{N::PtpLayer, "PTP Layer error 200f: send_file_object_info(): Could not send object info."},
        {N::PtpLayer, "Error 200f: Access Denied"},
        {N::PtpLayer, "PTP Layer error 200f: ACCESS DENIED."}},
       false, MtpErrorKind::AccessDenied},
      {"store read-only", {{N::PtpLayer, "PTP Layer error 200e: LIBMTP_Delete_Object(): could not delete object."}},
       false, MtpErrorKind::AccessDenied},
      {"device busy", {{N::PtpLayer, "PTP Layer error 2019: LIBMTP_Get_Storage(): Could not get storage info."}},
       false, MtpErrorKind::Busy},
      {"store full", {{N::PtpLayer, "PTP Layer error 200C: send_file_object_info(): Could not send object info."}},
       false, MtpErrorKind::StorageFull},
      {"does not fit", {{N::StorageFull, "send_file_object_info(): File doesn't fit on storage"}}, false,
       MtpErrorKind::StorageFull},
      {"move unsupported",
       {{N::PtpLayer, "PTP Layer error 2005: LIBMTP_Move_Object(): could not move object."},
        {N::PtpLayer, "Error 2005: Operation Not Supported"}},
       false, MtpErrorKind::NotSupported},
      {"no thumbnail", {{N::PtpLayer, "PTP Layer error 2010: LIBMTP_Get_Thumbnail(): could not get thumbnail."}},
       false, MtpErrorKind::NotFound},
      {"transaction cancelled", {{N::PtpLayer, "PTP Layer error 201f: Could not send object."}}, false,
       MtpErrorKind::OperationCancelled},
      {"callback stopped", {{N::Cancelled, "LIBMTP_Get_File_From_File_Descriptor(): Cancelled transfer."}}, false,
       MtpErrorKind::OperationCancelled},
      {"cancel outranks the I/O that follows it",
       {{N::PtpLayer, "PTP Layer error 02ff: LIBMTP_Send_File_From_Handler(): Could not send object."},
        {N::Cancelled, "LIBMTP_Send_File_From_File_Descriptor(): Cancelled transfer."}},
       true, MtpErrorKind::OperationCancelled},
      {"usb timeout", {{N::PtpLayer, "PTP Layer error 02fa: LIBMTP_Get_Storage(): Could not get storage IDs."}},
       false, MtpErrorKind::TimedOut},
      {"usb i/o, device present",
       {{N::PtpLayer, "PTP Layer error 02ff: LIBMTP_Get_File_To_File_Descriptor(): Could not get file from device."},
        {N::PtpLayer, "Error 02ff: PTP I/O Error"}},
       false, MtpErrorKind::Io},
      {"usb i/o, device gone",
       {{N::PtpLayer, "PTP Layer error 02ff: LIBMTP_Get_File_To_File_Descriptor(): Could not get file from device."}},
       true, MtpErrorKind::Disconnected},
      {"libusb says no device", {{N::UsbLayer, "ptp_usb_getresp: LIBUSB_ERROR_NO_DEVICE"}}, false,
       MtpErrorKind::Disconnected},
      {"usb layer", {{N::UsbLayer, "ptp_usb_senddata: pipe error"}}, false, MtpErrorKind::Io},
      {"words only, device present", {{N::General, "LIBMTP_Get_File_To_Handler(): Could not get object info."}},
       false, MtpErrorKind::DeviceError},
      {"words only, device gone", {{N::General, "LIBMTP_Get_File_To_Handler(): Could not get object info."}}, true,
       MtpErrorKind::Disconnected},
      {"32-bit partial read",
       {{N::General, "LIBMTP_GetPartialObject: PTP_OC_GetPartialObject only supports 32bit offsets"}}, false,
       MtpErrorKind::NotSupported},
      {"a code of the device's own", {{N::PtpLayer, "PTP Layer error a123: LIBMTP_Delete_Object(): failed."}}, false,
       MtpErrorKind::DeviceError},
      {"nothing said, device present", {}, false, MtpErrorKind::DeviceError},
      {"nothing said, device gone", {}, true, MtpErrorKind::Disconnected},
  };
  return r;
}

TEST(ErrorStack, MapsRecordedTexts) {
  for (const auto& row : rows()) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the label is what tells which row failed.
    SCOPED_TRACE(row.label);
    // The last argument is the caller's own description of the failed operation. It affects the
    // text and not the kind, so one string serves every row.
    const MtpError e = map_error_stack(row.stack, [&] { return row.gone; }, "reading Object 7 failed");
    EXPECT_EQ(e.kind, row.kind);
  }
}

// A PTP response code proves that the device answered, so its presence needs no check. Busy must
// therefore come from code 2019 alone.
TEST(ErrorStack, TheDevicesOwnAnswerNeverAsksTheBus) {
  int asked = 0;
  const std::vector<StackEntry> stack = {{N::PtpLayer, "PTP Layer error 2019: LIBMTP_Delete_Object(): failed."}};
  // The comma expression counts the call and then answers "gone". A mapper that asked would raise
  // the counter, and one that believed the answer could also report the wrong kind.
  const MtpError e = map_error_stack(stack, [&] { return ++asked, true; }, "");
  EXPECT_EQ(e.kind, MtpErrorKind::Busy);
  EXPECT_EQ(asked, 0);
}

TEST(ErrorStack, TextKindsCarryLibmtpsWords) {
  const std::vector<StackEntry> stack = {{N::PtpLayer, "PTP Layer error 2002: LIBMTP_Delete_Object(): failed."},
                                         {N::PtpLayer, "Error 2002: General Error"}};
  // With code 2002 in the stack the presence check is not needed, so passing nullptr for it must
  // work here.
  const MtpError e = map_error_stack(stack, nullptr, "");
  // The text is the kind's own words, then every stack entry in order, joined by "; ". The
  // caller's description is empty here and adds nothing.
  EXPECT_EQ(e.text(), "device error: PTP Layer error 2002: LIBMTP_Delete_Object(): failed.; Error 2002: General Error");
  // With no entries to quote, the caller's description takes their place after the kind's words.
  EXPECT_EQ(map_error_stack({}, [] { return false; }, "deleting Object 3 failed").text(),
            "device error: deleting Object 3 failed");
}

TEST(ErrorStack, FindsThePtpCode) {
  // The code is the hexadecimal number after the word "error", whatever the case of that word or
  // of the digits.
  EXPECT_EQ(ptp_code_in("PTP Layer error 2009: x"), 0x2009);
  EXPECT_EQ(ptp_code_in("Error 200f: Access Denied"), 0x200F);
  // The word "Error" is not enough: what follows must read as a number, and "while" does not, so
  // the result is empty rather than zero.
  EXPECT_EQ(ptp_code_in("Error while reading"), std::nullopt);
  EXPECT_EQ(ptp_code_in("LIBMTP_Get_Storage(): no storage"), std::nullopt);
}

// A listing may skip an object whose failure concerns that object alone. Failures of the
// connection or of the whole operation, such as Io, TimedOut or Busy, would meet the next object
// too, so they must answer false.
TEST(ErrorStack, OnlyObjectLevelFailuresLeaveAListingGoing) {
  struct Case {
    MtpErrorKind kind;
    bool one_object;
  };
  constexpr Case cases[] = {
      {MtpErrorKind::StaleHandle, true}, {MtpErrorKind::NotFound, true},      {MtpErrorKind::AccessDenied, true},
      {MtpErrorKind::DeviceError, true}, {MtpErrorKind::Io, false},           {MtpErrorKind::Disconnected, false},
      {MtpErrorKind::TimedOut, false},   {MtpErrorKind::Busy, false},         {MtpErrorKind::OperationCancelled, false},
  };
  for (const auto& c : cases) {
    // The kind is traced as its integer value, which identifies the failing case without needing a
    // printer for the enum.
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(concerns_one_object(MtpError{c.kind, ""}), c.one_object);
  }
}

}  // namespace
}  // namespace porvale::mtp::libmtp_detail

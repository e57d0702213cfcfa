// The DFU layer's pure parts: decoding a status answer, the names of states and status codes,
// and the display texts of USB failures.
#include <gtest/gtest.h>

#include <vector>

#include "usb_dfu/dfu_requests.h"

namespace oskelo::usb_dfu {
namespace {

using platform::UsbErrorKind;

TEST(DfuStatusDecode, SixBytesFillEveryFieldWithA24BitPollTimeout) {
  // Byte 0 is the status, bytes 1 to 3 the poll timeout with its low byte first, byte 4 the state
  // and byte 5 the string index. The three timeout bytes differ, so 0x34, 0x12, 0xAB read as
  // 0xAB1234 only in the right order.
  const std::vector<std::uint8_t> answer{0x00, 0x34, 0x12, 0xAB, 0x04, 0x07};
  const auto r = decode_dfu_status(answer);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, DfuStatusCode::kOk);
  EXPECT_EQ(r->poll_timeout_ms, 0xAB1234u);
  EXPECT_EQ(r->state, DfuState::kDnBusy);
  EXPECT_EQ(r->string_index, 7);
}

TEST(DfuStatusDecode, OutOfRangeNumbersReadAsUnknownErrorAndDfuError) {
  struct Case {
    std::uint8_t status_byte, state_byte;
    DfuStatusCode status;
    DfuState state;
  };
  // The first two rows sit on either side of both limits: 0x0F is the last known status and 0x09
  // the last known state, and 0x10 and 0x0A are the first numbers past them. An unknown number is
  // still a successful decode, hence the ASSERT_TRUE below.
  const Case cases[] = {
      {0x0F, 0x09, DfuStatusCode::kErrStalledPacket, DfuState::kUploadIdle},  // the last in range
      {0x10, 0x0A, DfuStatusCode::kErrUnknown, DfuState::kError},
      {0x20, 0x0C, DfuStatusCode::kErrUnknown, DfuState::kError},
      {0xFF, 0xFF, DfuStatusCode::kErrUnknown, DfuState::kError},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> answer{c.status_byte, 0, 0, 0, c.state_byte, 0};
    const auto r = decode_dfu_status(answer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << int(c.status_byte);
    EXPECT_EQ(r->state, c.state) << int(c.state_byte);
  }
}

TEST(DfuStatusDecode, OnlyAWholeAnswerIsDecoded) {
  // Five bytes are one short and seven one too many, so the length must be exactly six; a longer
  // answer is refused, not cut.
  for (const std::size_t size : {0u, 1u, 5u, 7u}) {
    const std::vector<std::uint8_t> answer(size, 0);
    const auto r = decode_dfu_status(answer);
    ASSERT_FALSE(r) << size;
    EXPECT_EQ(r.error().message, "e");
  }
  // A record nobody filled never looks like a ready device.
  const DfuStatusRecord unfilled;
  EXPECT_EQ(unfilled.state, DfuState::kError);
  EXPECT_NE(unfilled.status, DfuStatusCode::kOk);
}

// The names are compared as exact text. The casts make numbers outside the known ranges: 42 must
// fall back to the dfuERROR text and 16, one past the last status, to errUNKNOWN.
TEST(DfuNames, EveryStateAndStatusHasItsName) {
  EXPECT_EQ(dfu_state_name(DfuState::kAppIdle), "appIDLE");
  EXPECT_EQ(dfu_state_name(DfuState::kDnloadSync), "dfuDNLOAD-SYNC");
  EXPECT_EQ(dfu_state_name(DfuState::kManifestWaitReset), "dfuMANIFEST-WAIT-RESET");
  EXPECT_EQ(dfu_state_name(DfuState::kError), "dfuERROR");
  EXPECT_EQ(dfu_state_name(static_cast<DfuState>(42)), "dfuERROR");
  EXPECT_EQ(dfu_status_name(DfuStatusCode::kOk), "OK");
  EXPECT_EQ(dfu_status_name(DfuStatusCode::kErrCheckErased), "errCHECK_ERASED");
  EXPECT_EQ(dfu_status_name(DfuStatusCode::kErrStalledPacket), "errSTALLEDPKT");
  EXPECT_EQ(dfu_status_name(static_cast<DfuStatusCode>(16)), "errUNKNOWN");
}

TEST(UsbErrorDisplay, TheTextOfTheKindWithTheKindKept) {
  struct Case {
    UsbErrorKind kind;
    const char* text;
    ErrorKind rule_kind;
  };
  const Case cases[] = {
      {UsbErrorKind::kIo, "Input/Output Error", ErrorKind::transport_lost},
      {UsbErrorKind::kNoDevice, "No such device (it may have been disconnected)", ErrorKind::transport_lost},
      {UsbErrorKind::kPipe, "Pipe error", ErrorKind::transport_lost},
      {UsbErrorKind::kNotFound, "Entity not found", ErrorKind::not_connected},
      {UsbErrorKind::kTimeout, "Operation timed out", ErrorKind::timeout},
      {UsbErrorKind::kAccess, "Access denied (insufficient permissions)", ErrorKind::other},
      {UsbErrorKind::kOther, "Other error", ErrorKind::other},
  };
  for (const Case& c : cases) {
    // The text "control transfer" given to usb_error must not show in the message, which is the
    // kind's text alone; the kind itself must survive the rewording, and a cause must be attached.
    const Error shown = usb_display_error(platform::usb_error(c.kind, "control transfer"));
    EXPECT_EQ(shown.message, c.text);
    EXPECT_EQ(platform::usb_error_kind(shown), c.kind);
    EXPECT_EQ(shown.kind, c.rule_kind) << c.text;
    ASSERT_NE(shown.cause, nullptr);
  }
  // An error that carries no USB kind reads as "Other error".
  EXPECT_EQ(usb_display_error(Error("socket closed")).message, "Other error");
}

}  // namespace
}  // namespace oskelo::usb_dfu

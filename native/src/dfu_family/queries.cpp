// DFU-family device queries.
#include "dfu_family/queries.h"

#include "base/text.h"

namespace oskelo::dfu_family {
namespace {

// The longest version text a device may send.
constexpr std::size_t kMaxVersionBytes = 32;

}  // namespace

Result<DfuFamilyInfo> query_dfu_family_info(DfuFamilyLink& link) {
  OSK_TRY(const DfuFamilyReply reply, link.request(DFU_FAMILY_CMD_INFO, {}, timeouts::kInfo));
  return parse_dfu_family_info(reply);
}

Result<std::string> query_dfu_family_runtime_version() {
  OSK_TRY(DfuFamilySession session, DfuFamilySession::open());
  OSK_TRY(const DfuFamilyReply reply,
          session.link().request(DFU_FAMILY_CMD_RUNTIME_VERSION, {}, timeouts::kRuntimeVersion));
  if (reply.status != 0) return err_e(ErrorKind::refused);
  std::string text(reply.data.begin(), reply.data.end());
  if (text.empty() || text.size() > kMaxVersionBytes || !is_valid_utf8(text)) return err_e(ErrorKind::bad_reply);
  return text;
}

}  // namespace oskelo::dfu_family

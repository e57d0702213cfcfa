// Port registrations and the operations that the dispatcher completes by itself.
#include "boundary/hub_option.h"
#include "boundary/rows.h"
#include "pirodaxe/runtime.h"
#include "boundary/ports.h"

namespace oskelo::rows {
namespace {

// Stores "p" as it is (no check that the host knows the port); a bad "p" leaves the port alone.
ReplyText register_port(const OpArgs& args, std::atomic<std::int64_t>& port) {
  OSK_ARG(const std::int64_t p, arg_int(args, "p"));
  port.store(p, std::memory_order_relaxed);
  return op_reply_ok(Json::object());
}

}  // namespace

ReplyText set_firmware_progress_port(const OpArgs& args) { return register_port(args, firmware_progress_port); }
ReplyText set_import_progress_port(const OpArgs& args) { return register_port(args, import_progress_port); }
ReplyText set_upload_progress_port(const OpArgs& args) { return register_port(args, upload_progress_port); }
ReplyText set_theme_progress_port(const OpArgs& args) { return register_port(args, theme_progress_port); }
ReplyText set_drum_storage_progress_port(const OpArgs& args) {
  return register_port(args, drum_storage_progress_port);
}
ReplyText set_kt730_flash_progress_port(const OpArgs& args) {
  return register_port(args, kt730_flash_progress_port);
}

ReplyText set_runtime_event_port(const OpArgs& args) {
  OSK_ARG(const std::int64_t p, arg_int(args, "p"));
  runtime_event_port.store(p, std::memory_order_relaxed);
  if (p != 0) pirodaxe::hub_start_for_event_port();
  return op_reply_ok(Json::object());
}

ReplyText acknowledge_port(const OpArgs& args) {
  OSK_ARG(const std::int64_t p, arg_int(args, "p"));
  (void)p;
  return op_reply_ok_bool(true);
}

ReplyText reserved_false(const OpArgs&) { return op_reply_ok_bool(false); }

ReplyText set_hub_option_flag(const OpArgs& args) {
  OSK_ARG(const std::int64_t e, arg_int(args, "e"));
  hub_option_flag.store(e != 0, std::memory_order_relaxed);
  return op_reply_ok(Json::object());
}

}  // namespace oskelo::rows

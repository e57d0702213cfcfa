// The operation rows: one function per operation number, each reading its own arguments in its
// own order, making its own refusals and calling the handler that serves it.
#pragma once

#include <cstdint>

#include "boundary/args.h"
#include "boundary/replies.h"
#include "oskelo_operations.h"

namespace oskelo::rows {

#define OSKELO_DECLARE_ROW(number, name, fn) ReplyText fn(const OpArgs& args);
OSKELO_OPERATIONS(OSKELO_DECLARE_ROW)
#undef OSKELO_DECLARE_ROW

// The reply of an unknown operation number.
ReplyText unknown_op();

// The reply of a row whose arguments were read and checked but whose serving subsystem is not
// part of this build of the library: the same as an unknown operation, so callers see no
// half-working operation.
inline ReplyText not_served() { return unknown_op(); }

// Reads an argument or ends the row with the reader's failure reply.
#define OSK_ARG(decl, expr) OSK_ARG_IMPL(OSK_CONCAT(osk_arg_, __LINE__), decl, expr)
#define OSK_ARG_IMPL(tmp, decl, expr)                          \
  auto tmp = (expr);                                           \
  if (!tmp) return ::oskelo::op_reply_error(tmp.error().message); \
  decl = std::move(tmp).value()

}  // namespace oskelo::rows

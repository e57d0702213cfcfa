// Control side of the scripted stand-in for the device library used by the application's tests.
#pragma once

#include "oskelo.h"

#include <stdint.h>

extern "C" {
// Forgets every script and the call log; releases blocked calls.
OSKELO_API void fake_reset(void);
// How a2 answers `op`: FAKE_REPLY returns `reply` (a copy), FAKE_NULL returns a null pointer,
// FAKE_BLOCK waits until fake_release(op) and then returns `reply`. Unscripted operations answer
// {"data":{},"success":true}.
enum { FAKE_REPLY = 0, FAKE_NULL = 1, FAKE_BLOCK = 2 };
OSKELO_API void fake_script(uint32_t op, int mode, const char* reply);
OSKELO_API void fake_release(uint32_t op);
// The call log as a JSON array, malloc'd (free it): {"fn":"a2","op":n,"req":text,"thread":id},
// {"fn":"a0","known":bool} (known: the pointer came from a2 and was not freed before) and
// {"fn":"a1","version":n}.
OSKELO_API char* fake_log(void);
// Posts `text` to `port` through the last table a1 received, from a thread of the library's
// own, and returns what post_text returned (false without a table).
OSKELO_API bool fake_post_from_thread(int64_t port, const char* text);
// Which copy of the fake this is ("local" or "search").
OSKELO_API const char* fake_identity(void);
// The number the fake logs as "thread" for the calling thread.
OSKELO_API uint64_t fake_thread_id(void);
}

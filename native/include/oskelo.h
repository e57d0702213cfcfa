/* oskelo: the device library's whole public interface.
 *
 * The host (the desktop application) loads the library at run time, runs numbered operations
 * with a2, gives every reply back with a0, and hands over its message table with a1 so that the
 * library can post progress and device events to the host's message ports.
 *
 * Requests are UTF-8 JSON objects (or empty); replies are UTF-8 JSON objects of the form
 * {"data":...,"success":true} or {"error":"...","success":false}, printed compactly with the
 * keys of every object in byte-wise ascending order.
 */
#ifndef OSKELO_H
#define OSKELO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The export list is oskelo.map here and the module-definition file oskelo.def on Windows (both
 * in native/src/boundary), so Windows needs no attribute on the declarations. */
#if defined(_WIN32)
#  define OSKELO_API
#elif defined(OSKELO_BUILDING_LIBRARY)
#  define OSKELO_API __attribute__((visibility("default")))
#else
#  define OSKELO_API
#endif

/* The host message table that a1 receives: the library's stand-in for the host runtime's
 * native-API table. The host fills it; the library reads it during a1 and copies what it needs,
 * so the table itself may be released once a1 returns (it may also stay alive; the library
 * keeps no pointer into it).
 *
 * Of the entry points the library needs one: post_text. */
#define OSKELO_HOST_API_VERSION 1u

typedef struct OskeloHostApi {
  /* OSKELO_HOST_API_VERSION. A table of another version is not used (the table of an earlier
   * a1, if any, stays in use; without one, posts are dropped). */
  uint32_t version;
  /* sizeof(OskeloHostApi) as the host compiled it; a table smaller than version 1's is not used. */
  uint32_t size;
  /* Handed back unchanged as the first argument of every entry point. Owned by the host; it must
   * stay valid for as long as the library may post (in practice, for the life of the process). */
  void* context;
  /* Posts one UTF-8 text message to the port with the number `port` and returns whether the post
   * was accepted (false: no such port, or the port is closed). `text` is NUL-terminated and owned
   * by the library; it is valid only during the call, so the host copies what it keeps. Called
   * from any library thread, at any time, concurrently; it must not block for long and must not
   * call back into a0, a1 or a2. */
  bool (*post_text)(void* context, int64_t port, const char* text);
} OskeloHostApi;

/* Gives a reply of a2 back to the library. `reply` may be null (nothing happens); otherwise it must
 * be a pointer that a2 returned and that has not been given back yet. The caller must not use
 * the text afterwards. */
OSKELO_API void a0(char* reply);

/* Hands the host message table to the library and enables event posting. `host` may be null
 * (nothing changes but that posting is enabled). May be called any number of times; the last
 * usable table wins. The library does not keep `host` itself (see OskeloHostApi). */
OSKELO_API void a1(const OskeloHostApi* host);

/* Runs operation `op` with the request `request`: a NUL-terminated UTF-8 JSON object, the empty
 * text, white space only, or null (no arguments). The request stays owned by the caller and is
 * not used after the call returns. Returns a new NUL-terminated UTF-8 reply that the caller owns
 * until it hands it to a0; never null. Safe to call from several threads at once; operations that
 * talk to a device block the calling thread until the device answers or a time-out passes. */
OSKELO_API char* a2(uint32_t op, const char* request);

#ifdef __cplusplus
}
#endif

#endif /* OSKELO_H */

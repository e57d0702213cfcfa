// A scripted stand-in for the device library: answers a2 as scripted and logs every call.
#define OSKELO_BUILDING_LIBRARY
#include "fake_control.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// Calls into the fake and the fake_* controls share the globals below under one mutex. a2 logs its
// request, looks up the script for its op and hands out a malloc'd reply, whose pointer stays in
// `outstanding` until a0 frees it. A blocked a2 sleeps on `released`, which gives up the mutex
// meanwhile, so fake_release, fake_reset and other calls can still get in. fake_reset clears
// scripts, releases and log but keeps the host table and the outstanding replies, so a reply
// handed out before a reset can still be freed after it.
struct Script {
  int mode = FAKE_REPLY;
  std::string reply;
};

std::mutex mutex;
std::condition_variable released;
std::map<uint32_t, Script> scripts;
// Counted per op, so a release that comes before the blocking a2 call is kept and lets that call
// through at once.
std::map<uint32_t, int> releases;
std::set<const char*> outstanding;
nlohmann::json callLog = nlohmann::json::array();
OskeloHostApi host{};
bool hasHost = false;
unsigned generation = 0;  // bumped by fake_reset so blocked calls give up

char* copyText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

uint64_t threadId() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

}  // namespace

extern "C" {

#ifndef FAKE_WITHOUT_A0
OSKELO_API void a0(char* reply) {
  std::lock_guard lock(mutex);
  // erase gives 1 for a pointer a2 handed out and 0 for a null, foreign or already freed one; the
  // latter is logged with known false and not passed to free.
  const bool known = outstanding.erase(reply) == 1;
  callLog.push_back({{"fn", "a0"}, {"known", known}});
  if (known) std::free(reply);
}
#endif

OSKELO_API void a1(const OskeloHostApi* table) {
  std::lock_guard lock(mutex);
  callLog.push_back({{"fn", "a1"}, {"version", table != nullptr ? table->version : 0}});
  hasHost = table != nullptr;
  if (table != nullptr) host = *table;
}

OSKELO_API char* a2(uint32_t op, const char* request) {
  std::unique_lock lock(mutex);
  callLog.push_back({{"fn", "a2"}, {"op", op}, {"req", request != nullptr ? request : "<null>"}, {"thread", threadId()}});
  Script script;
  if (auto it = scripts.find(op); it != scripts.end()) {
    // Copied, because the wait below gives up the mutex and fake_script or fake_reset may then
    // change the map.
    script = it->second;
  } else {
    script.reply = R"({"data":{},"success":true})";
  }
  if (script.mode == FAKE_BLOCK) {
    const unsigned started = generation;
    // Bounded: a test that forgets to release fails instead of hanging.
    released.wait_for(lock, std::chrono::seconds(20), [&] { return releases[op] > 0 || generation != started; });
    // After a reset the count can be zero, so there is nothing to take; the call still returns the
    // reply it copied.
    if (releases[op] > 0) --releases[op];
  }
  if (script.mode == FAKE_NULL) return nullptr;
  char* reply = copyText(script.reply);
  outstanding.insert(reply);
  return reply;
}

OSKELO_API void fake_reset(void) {
  std::lock_guard lock(mutex);
  scripts.clear();
  releases.clear();
  callLog = nlohmann::json::array();
  ++generation;
  released.notify_all();
}

OSKELO_API void fake_script(uint32_t op, int mode, const char* reply) {
  std::lock_guard lock(mutex);
  scripts[op] = Script{mode, reply != nullptr ? reply : ""};
}

OSKELO_API void fake_release(uint32_t op) {
  std::lock_guard lock(mutex);
  ++releases[op];
  released.notify_all();
}

OSKELO_API char* fake_log(void) {
  std::lock_guard lock(mutex);
  return copyText(callLog.dump());
}

OSKELO_API bool fake_post_from_thread(int64_t port, const char* text) {
  OskeloHostApi table;
  {
    // The lock ends with this block, before post_text runs, so a callback that enters the library
    // again does not deadlock on the mutex.
    std::lock_guard lock(mutex);
    if (!hasHost) return false;
    table = host;
  }
  bool accepted = false;
  std::string copy = text;
  std::thread poster([&] { accepted = table.post_text(table.context, port, copy.c_str()); });
  poster.join();
  return accepted;
}

OSKELO_API const char* fake_identity(void) { return FAKE_IDENTITY; }
OSKELO_API uint64_t fake_thread_id(void) { return threadId(); }
}

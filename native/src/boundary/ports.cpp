// Event-port globals, the host's post entry and the posting rule.
#include "boundary/ports.h"

#include <mutex>
#include <vector>

namespace oskelo {

std::atomic<std::int64_t> firmware_progress_port{0};
std::atomic<std::int64_t> import_progress_port{0};
std::atomic<std::int64_t> upload_progress_port{0};
std::atomic<std::int64_t> theme_progress_port{0};
std::atomic<std::int64_t> runtime_event_port{0};
std::atomic<std::int64_t> drum_storage_progress_port{0};
std::atomic<std::int64_t> kt730_flash_progress_port{0};

namespace {

// What posting needs of the host's table, copied out of it at a1.
struct PostTarget {
  void* context;
  bool (*post_text)(void*, std::int64_t, const char*);
};

std::atomic<bool> g_port_api_ready{false};
std::atomic<const PostTarget*> g_target{nullptr};

// Every target ever installed stays alive to the end of the process: a poster on another thread
// may still be using the previous one. A table seen before takes its earlier target again, so
// this holds one entry per distinct table, however often a host switches between them.
std::mutex g_targets_mutex;
std::vector<PostTarget*>& installed_targets() {
  static auto* targets = new std::vector<PostTarget*>();  // never destroyed: posts may run at exit
  return *targets;
}

}  // namespace

bool port_api_ready() { return g_port_api_ready.load(std::memory_order_relaxed); }

void set_host_api(const OskeloHostApi* host) {
  const bool usable = host != nullptr && host->version == OSKELO_HOST_API_VERSION &&
                      host->size >= sizeof(OskeloHostApi) && host->post_text != nullptr;
  if (usable) {
    std::lock_guard lock(g_targets_mutex);
    const PostTarget* current = g_target.load(std::memory_order_acquire);
    if (current == nullptr || current->context != host->context || current->post_text != host->post_text) {
      PostTarget* target = nullptr;
      for (PostTarget* t : installed_targets()) {
        if (t->context == host->context && t->post_text == host->post_text) target = t;
      }
      if (target == nullptr) {
        target = new PostTarget{host->context, host->post_text};
        installed_targets().push_back(target);
      }
      g_target.store(target, std::memory_order_release);
    }
  }
  // A null table or one of another version leaves the table already installed in place.
  g_port_api_ready.store(true, std::memory_order_relaxed);
}

std::size_t host_target_count() {
  std::lock_guard lock(g_targets_mutex);
  return installed_targets().size();
}

void post_event(const std::atomic<std::int64_t>& port, const Json& event) {
  try {
    const std::string text = print_json(event);
    if (!port_api_ready()) return;
    const std::int64_t number = port.load(std::memory_order_relaxed);
    if (number == 0) return;
    const PostTarget* target = g_target.load(std::memory_order_acquire);
    if (target == nullptr) return;
    // A refused post (closed or unknown port) is dropped: posting is fire and forget.
    (void)target->post_text(target->context, number, text.c_str());
  } catch (...) {
    // Out of memory while printing: the event is lost, the job that produced it goes on.
  }
}

}  // namespace oskelo

// Port registration and the posting rule, with a host table that records every post.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/dispatcher.h"
#include "boundary/hub_option.h"
#include "boundary/ports.h"

namespace oskelo {
namespace {

// A host that records posts and refuses those to the ports it was told are closed.
struct RecordingHost {
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, std::string>> posts;
  std::vector<std::int64_t> closed;

  static bool post(void* context, std::int64_t port, const char* text) {
    auto* self = static_cast<RecordingHost*>(context);
    std::lock_guard lock(self->mutex);
    for (std::int64_t c : self->closed) {
      if (c == port) return false;
    }
    self->posts.emplace_back(port, text);
    return true;
  }
  OskeloHostApi table() { return OskeloHostApi{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), this, &post}; }
};

const Json kEvent = Json{{"progress", 0.5}, {"phase", "Uploading"}};
constexpr const char* kEventText = R"({"phase":"Uploading","progress":0.5})";

// The whole life of the posting layer in one process, in order: before a1, after it, with
// ports cleared, refused and replaced.
TEST(Ports, PostingFollowsRegistrationAndTheHost) {
  RecordingHost host;

  // Registered before any a1: nothing is posted.
  EXPECT_EQ(handle_request(18, R"({"p":42})"), R"({"data":{},"success":true})");
  EXPECT_FALSE(port_api_ready());
  post_event(theme_progress_port, kEvent);

  const OskeloHostApi table = host.table();
  set_host_api(&table);
  EXPECT_TRUE(port_api_ready());
  post_event(theme_progress_port, kEvent);  // now reaches port 42

  // Port 0 clears; a refused post is dropped silently.
  EXPECT_EQ(handle_request(1, R"({"p":7})"), R"({"data":{},"success":true})");
  EXPECT_EQ(handle_request(1, R"({"p":0})"), R"({"data":{},"success":true})");
  post_event(firmware_progress_port, kEvent);
  host.closed.push_back(42);
  post_event(theme_progress_port, kEvent);

  // A failed registration leaves the previous port.
  EXPECT_EQ(handle_request(2, R"({"p":5})"), R"({"data":{},"success":true})");
  EXPECT_EQ(handle_request(2, R"({"p":"6"})"), R"({"error":"e","success":false})");
  post_event(import_progress_port, kEvent);

  // The last registration wins.
  EXPECT_EQ(handle_request(97, R"({"p":5})"), R"({"data":{},"success":true})");
  EXPECT_EQ(handle_request(97, R"({"p":9})"), R"({"data":{},"success":true})");
  post_event(kt730_flash_progress_port, kEvent);

  // A table of another version is not used: the installed one stays in use.
  RecordingHost other;
  OskeloHostApi future = other.table();
  future.version = 2;
  set_host_api(&future);
  post_event(import_progress_port, kEvent);

  // A null table, too, leaves the installed one in use.
  set_host_api(nullptr);
  post_event(kt730_flash_progress_port, kEvent);

  const std::vector<std::pair<std::int64_t, std::string>> expected{
      {42, kEventText}, {5, kEventText}, {9, kEventText}, {5, kEventText}, {9, kEventText}};
  EXPECT_TRUE(other.posts.empty());
  EXPECT_EQ(host.posts, expected);
}

// A host that switches between two tables keeps one post entry per table, and each post goes
// to the table installed last.
TEST(Ports, AlternatingTablesKeepOneEntryEach) {
  RecordingHost first;
  RecordingHost second;
  const OskeloHostApi a = first.table();
  const OskeloHostApi b = second.table();
  EXPECT_EQ(handle_request(18, R"({"p":3})"), R"({"data":{},"success":true})");
  const std::size_t before = host_target_count();
  for (int i = 0; i < 10000; ++i) {
    set_host_api(&a);
    set_host_api(&b);
  }
  EXPECT_EQ(host_target_count(), before + 2);
  post_event(theme_progress_port, kEvent);
  set_host_api(&a);
  post_event(theme_progress_port, kEvent);
  EXPECT_EQ(second.posts.size(), 1u);
  EXPECT_EQ(first.posts.size(), 1u);
  EXPECT_EQ(host_target_count(), before + 2);
  theme_progress_port.store(0);
}

// Each registration lands in its own port.
TEST(Ports, EachOperationSetsItsOwnPort) {
  struct Case {
    std::uint32_t op;
    const std::atomic<std::int64_t>* port;
  };
  const Case cases[] = {{1, &firmware_progress_port},  {2, &import_progress_port},
                        {15, &upload_progress_port},   {18, &theme_progress_port},
                        {24, &runtime_event_port},     {60, &drum_storage_progress_port},
                        {97, &kt730_flash_progress_port}};
  std::int64_t value = 1000;
  for (const Case& c : cases) {
    for (const Case& other : cases) const_cast<std::atomic<std::int64_t>*>(other.port)->store(0);
    ++value;
    const std::string request = R"({"p":-)" + std::to_string(value) + "}";
    EXPECT_EQ(handle_request(c.op, request.c_str()), R"({"data":{},"success":true})");
    for (const Case& other : cases) {
      EXPECT_EQ(other.port->load(), other.port == c.port ? -value : 0) << "operation " << c.op;
    }
  }
  runtime_event_port.store(0);
}

TEST(HubOption, FollowsTheLastSetting) {
  EXPECT_EQ(handle_request(38, R"({"e":-1})"), R"({"data":{},"success":true})");
  EXPECT_TRUE(hub_option_flag.load());
  EXPECT_EQ(handle_request(38, R"({"e":0})"), R"({"data":{},"success":true})");
  EXPECT_FALSE(hub_option_flag.load());
  EXPECT_EQ(handle_request(38, R"({"e":true})"), R"({"error":"e","success":false})");
  EXPECT_FALSE(hub_option_flag.load());
}

}  // namespace
}  // namespace oskelo

// Upload progress events as the host receives them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "boundary/ports.h"
#include "boundary/progress_events.h"

namespace oskelo {
namespace {

// Feeds growing byte counts to UploadProgress and checks the exact JSON texts that reach a host
// callback. The fixture registers record as that callback; it appends each text to a static Posts
// through the context pointer, and the tests then compare the number, order and content of the
// texts.
struct Posts {
  std::mutex mu;
  std::vector<std::string> texts;
};

bool record(void* context, std::int64_t, const char* text) {
  auto* p = static_cast<Posts*>(context);
  std::lock_guard lock(p->mu);
  p->texts.emplace_back(text);
  return true;
}

class ProgressEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, as posts_ is, so the pointers given to set_host_api outlive each fixture object. The
    // initialiser runs once and later tests reuse the same table.
    static OskeloHostApi host{OSKELO_HOST_API_VERSION, sizeof(OskeloHostApi), &posts_, record};
    set_host_api(&host);
    upload_progress_port = 15;
    // posts_ is shared by the tests of this fixture, so texts left by an earlier one would spoil
    // the counts.
    posts_.texts.clear();
  }
  void TearDown() override { upload_progress_port = 0; }
  static Posts posts_;
};
Posts ProgressEvents::posts_;

TEST_F(ProgressEvents, OnePostPerWholePercent) {
  UploadProgress progress(upload_progress_port, 100000);
  // The loop ends at 99968, still 99 %, so the separate report of the full total supplies the
  // 101st text. The fraction 0.50048 comes from 782 * 64 = 50048, the first step at or past half.
  for (std::uint64_t done = 0; done <= 100000; done += 64) progress.report(done);
  progress.report(100000);
  ASSERT_EQ(posts_.texts.size(), 101u);
  EXPECT_EQ(posts_.texts.front(), R"({"phase":"Uploading","progress":0.0})");
  EXPECT_EQ(posts_.texts[50], R"({"phase":"Uploading","progress":0.50048})");  // the first post of 50 %
  EXPECT_EQ(posts_.texts.back(), R"({"phase":"Uploading","progress":1.0})");
}

TEST_F(ProgressEvents, EmptyAndSmallUploads) {
  UploadProgress empty(upload_progress_port, 1);
  empty.report(0);
  empty.report(0);
  EXPECT_EQ(posts_.texts, std::vector<std::string>{R"({"phase":"Uploading","progress":0.0})"});

  posts_.texts.clear();
  UploadProgress small(upload_progress_port, 130);
  // These are 0, 49, 98 and 100 whole percent, hence four posts; the repeated 130 adds none.
  for (std::uint64_t done : {0, 64, 128, 130, 130}) small.report(done);
  EXPECT_EQ(posts_.texts.size(), 4u);

  // A caller whose byte count runs past its total sees 1, not more.
  posts_.texts.clear();
  UploadProgress past(upload_progress_port, 10);
  past.report(25);
  EXPECT_EQ(posts_.texts, std::vector<std::string>{R"({"phase":"Uploading","progress":1.0})"});
}

}  // namespace
}  // namespace oskelo

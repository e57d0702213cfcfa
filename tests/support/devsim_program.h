// The whole road as the application takes it: the shared library loaded by path, reached through
// a2 and a1 only, against the `oskelo-devsim` program serving its devices from a process of its
// own. Real time: these tests make a few calls, each answered as soon as the device answers.
//
//   class MyProgram : public oskelo::testing::DevsimProgramTest {
//    protected:
//     static void SetUpTestSuite() {
//       start(OSKELO_DEVSIM_PATH, OSKELO_LIBRARY_PATH, {"--device", "mykind"});
//     }
//   };
//   TEST_F(MyProgram, Answers) { EXPECT_TRUE(call(61)["success"]); }
//
// One program, one library state and one recorder serve the whole test program; ctest runs each
// case in a process of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "event_recorder.h"
#include "library_calls.h"

namespace oskelo::testing {

// Starts `program` (oskelo-devsim) with "--socket SOCKET" and `arguments` and waits until it
// serves the socket (its "serving PATH" line). Its process id, or -1 when it could not be
// started or gave up before serving.
pid_t start_devsim_program(const char* program, const std::string& socket, const std::vector<std::string>& arguments);

class DevsimProgramTest : public ::testing::Test {
 protected:
  // Starts `program` with "--socket PATH" and `arguments`, waits for it to serve, points
  // OSKELO_DEVSIM at its socket, loads the library at `library` and hands it the recorder.
  // Call it from SetUpTestSuite(); a failure fails the suite.
  static void start(const char* program, const char* library, const std::vector<std::string>& arguments);
  // Stops the program (as the application stops its simulator) and removes the folder.
  static void TearDownTestSuite();

  static Json call(std::uint32_t op, const Json& request = Json::object()) { return library_.call(op, request); }
  static EventRecorder& posts() { return posts_; }
  // A folder of the suite's own (it holds the socket), removed when the suite ends.
  static const std::filesystem::path& folder() { return folder_; }

 private:
  static inline std::filesystem::path folder_;
  static inline pid_t child_ = 0;
  static inline Library library_;
  static inline EventRecorder posts_;
};

}  // namespace oskelo::testing

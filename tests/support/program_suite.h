// The base of a test suite on the application's whole road: the shared library loaded by path,
// a2 and a1 only, against the `oskelo-devsim` program serving the suite's devices in a process of
// its own (real time).
//
//   class MySuite : public oskelo::testing::ProgramSuite {
//    protected:
//     static void SetUpTestSuite() { start(OSKELO_DEVSIM_PATH, OSKELO_LIBRARY_PATH, {"--device", "darnok"}); }
//   };
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "devsim_program.h"
#include "event_recorder.h"
#include "library_calls.h"

namespace oskelo::testing {

class ProgramSuite : public ::testing::Test {
 protected:
  // Starts the program with `args`, loads the library and hands it the recording host table; a
  // step that fails fails the suite's set-up.
  static void start(const char* devsim, const char* library, const std::vector<std::string>& args) {
    program_ = DevsimProgram::start(devsim, args);
    ASSERT_TRUE(program_->serving()) << program_->failure();
    lib_ = Library::load(library);
    ASSERT_TRUE(lib_.loaded());
    lib_.set_host(&posts_.host_api());
  }
  // The program stops as the application's simulator would; the library keeps its link to the
  // end of the process.
  static void TearDownTestSuite() { program_.reset(); }

  static Json call(std::uint32_t op, const Json& request = Json::object()) { return lib_.call(op, request); }
  static EventRecorder& posts() { return posts_; }
  // The socket's folder, for the suite's files.
  static const std::filesystem::path& folder() { return program_->folder(); }

  static inline std::unique_ptr<DevsimProgram> program_;
  static inline Library lib_;
  // Never destroyed: the library's threads may post to it until the process ends.
  static inline EventRecorder& posts_ = *new EventRecorder;
};

}  // namespace oskelo::testing

// The `oskelo-devsim` program in a process of its own, serving the devices of its command line on
// a socket in a temporary folder, for tests that take the application's whole road: the shared
// library loaded by path (Library::load) against a simulator it reaches only through the socket.
//
//   auto program = DevsimProgram::start(OSKELO_DEVSIM_PATH, {"--device", "darnok"});
//   ASSERT_TRUE(program->serving()) << program->failure();   // OSKELO_DEVSIM points at it now
//   Library lib = Library::load(OSKELO_LIBRARY_PATH);
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace oskelo::testing {

class DevsimProgram {
 public:
  // Starts `program` with "--socket PATH" and `args`, waits for its "serving" line and sets
  // OSKELO_DEVSIM to the socket (before the library's first seam use).
  static std::unique_ptr<DevsimProgram> start(const char* program, const std::vector<std::string>& args);
  // Stops the program (SIGTERM) and removes the folder.
  ~DevsimProgram();
  DevsimProgram(const DevsimProgram&) = delete;
  DevsimProgram& operator=(const DevsimProgram&) = delete;

  bool serving() const { return failure_.empty(); }
  // What went wrong when it is not serving: the program's first line, or the failed step.
  const std::string& failure() const { return failure_; }
  // The socket's folder, which the program's test may use for its files.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  DevsimProgram() = default;

  std::filesystem::path folder_;
  pid_t child_ = 0;
  std::string failure_;
};

}  // namespace oskelo::testing

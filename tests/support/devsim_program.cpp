// The oskelo-devsim program in a process of its own, and the shared library loaded by path.
#include "devsim_program.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oskelo::testing {

void DevsimProgramTest::start(const char* program, const char* library, const std::vector<std::string>& arguments) {
  char dir[] = "/tmp/oskelo-devsim-program-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  folder_ = dir;
  const std::string socket = (folder_ / "devsim.sock").string();

  std::vector<std::string> words{program, "--socket", socket};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int spawned = posix_spawn(&child_, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) close(out[0]);
  ASSERT_EQ(spawned, 0);
  // "serving PATH" once the socket is bound; end of file if the program gave up.
  std::string line;
  char c = 0;
  while (line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line.push_back(c);
  close(out[0]);
  ASSERT_EQ(line.rfind("serving ", 0), 0u) << line;

  setenv("OSKELO_DEVSIM", socket.c_str(), 1);
  library_ = Library::load(library);
  ASSERT_TRUE(library_.loaded()) << library;
  library_.set_host(&posts_.host_api());
}

void DevsimProgramTest::TearDownTestSuite() {
  // The library keeps its connection to the end of the process; the program is stopped as the
  // application's simulator would be.
  if (child_ > 0) {
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
  }
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace oskelo::testing

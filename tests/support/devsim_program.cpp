// The oskelo-devsim program in a process of its own, and the shared library loaded by path.
#include "devsim_program.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oskelo::testing {

pid_t start_devsim_program(const char* program, const std::string& socket, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program, "--socket", socket};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // "serving PATH" once the socket is bound; end of file if the program gave up.
  std::string line;
  char c = 0;
  while (spawned == 0 && line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line.push_back(c);
  close(out[0]);
  if (spawned != 0) return -1;
  if (line.rfind("serving ", 0) != 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

void DevsimProgramTest::start(const char* program, const char* library, const std::vector<std::string>& arguments) {
  char dir[] = "/tmp/oskelo-devsim-program-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  folder_ = dir;
  const std::string socket = (folder_ / "devsim.sock").string();
  child_ = start_devsim_program(program, socket, arguments);
  ASSERT_GT(child_, 0) << program << " did not serve " << socket;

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

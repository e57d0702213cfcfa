// The oskelo-devsim program as a child process.
#include "devsim_program.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oskelo::testing {

std::unique_ptr<DevsimProgram> DevsimProgram::start(const char* program, const std::vector<std::string>& args) {
  std::unique_ptr<DevsimProgram> p(new DevsimProgram());
  char dir[] = "/tmp/oskelo-devsim-program-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    p->failure_ = "no temporary folder";
    return p;
  }
  p->folder_ = dir;
  const std::string socket = (p->folder_ / "devsim.sock").string();
  std::vector<std::string> words{program, "--socket", socket};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) {
    p->failure_ = "no pipe";
    return p;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int spawned = posix_spawn(&p->child_, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // "serving PATH" once the socket is bound.
  std::string line;
  char c = 0;
  while (spawned == 0 && line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line.push_back(c);
  close(out[0]);
  if (spawned != 0) {
    p->child_ = 0;
    p->failure_ = std::string("could not start ") + program;
  } else if (line.rfind("serving ", 0) != 0) {
    p->failure_ = line.empty() ? std::string("no output") : line;
  } else {
    setenv("OSKELO_DEVSIM", socket.c_str(), 1);
  }
  return p;
}

DevsimProgram::~DevsimProgram() {
  if (child_ > 0) {
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace oskelo::testing

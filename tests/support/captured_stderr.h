// Runs a piece of code with standard error redirected to a file and returns what it printed
// there: for checking that our code stays silent.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace oskelo::testing {

template <class F>
std::string captured_stderr(F f) {
  char path[] = "/tmp/oskelo-stderr-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "<could not capture standard error>";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  f();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  unlink(path);
  return ss.str();
}

}  // namespace oskelo::testing

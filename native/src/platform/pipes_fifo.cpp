// The system pipe backend: POSIX FIFOs in a private folder (mode 0700) made once per process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/system_backends.h"

namespace oskelo::platform {

bool is_valid_pipe_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {

namespace fs = std::filesystem;

Error os_error(std::string_view what) {
  return Error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

// The private folder, or an empty path when it cannot be made.
const fs::path& private_pipe_folder() {
  static const fs::path folder = [] {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                       "/oskelo-pipes-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return fs::path();  // mkdtemp makes it 0700
    return fs::path(tmpl);
  }();
  return folder;
}

namespace {

class FifoReader final : public PipeReader {
 public:
  FifoReader(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~FifoReader() override {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  Result<std::vector<std::uint8_t>> read(std::size_t max_bytes,
                                         std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::uint8_t> buf(max_bytes == 0 ? 1 : max_bytes);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Error(ErrorKind::timeout, "pipe read timed out");
      // Linux reports POLLHUP on a FIFO only after a writer has come and gone, so before the
      // writer connects this waits instead of seeing end of stream.
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return os_error("pipe poll");
      if (r == 0) continue;
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0) return os_error("pipe read");
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
  }
  Result<std::string> writer_path() override { return path_.string(); }

 private:
  int fd_;
  fs::path path_;
};

class FifoWriter final : public PipeWriter {
 public:
  explicit FifoWriter(int fd) : fd_(fd) {}
  ~FifoWriter() override { ::close(fd_); }
  Status write(std::span<const std::uint8_t> bytes) override {
    // A reader that went away must give an error, not a SIGPIPE that ends the process: block
    // the signal on this thread for the write and swallow the one it may have raised.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    Status s = write_all(bytes);
    if (!s) {
      // Take the pending SIGPIPE, if the failed write raised one, without waiting for any.
      sigset_t pending;
      int taken = 0;
      while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) sigwait(&pipe_set, &taken);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return s;
  }

 private:
  Status write_all(std::span<const std::uint8_t> bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error("pipe write");
      off += static_cast<std::size_t>(n);
    }
    return {};
  }

  int fd_;
};

class FifoPipes final : public Pipes {
 public:
  Result<std::unique_ptr<PipeReader>> create(std::string_view name) override {
    if (!is_valid_pipe_name(name)) return Error("invalid pipe name");
    const fs::path& dir = private_pipe_folder();
    if (dir.empty()) return Error("no folder for pipes");
    const fs::path path = dir / std::string(name);
    if (::mkfifo(path.c_str(), 0600) != 0) return os_error("mkfifo " + path.string());
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const Error e = os_error("open " + path.string());
      ::unlink(path.c_str());
      return e;
    }
    return std::unique_ptr<PipeReader>(std::make_unique<FifoReader>(fd, path));
  }

  Result<std::unique_ptr<PipeWriter>> connect(std::string_view name) override {
    if (!is_valid_pipe_name(name)) return Error("invalid pipe name");
    const fs::path& dir = private_pipe_folder();
    if (dir.empty()) return Error("no folder for pipes");
    const fs::path path = dir / std::string(name);
    // Non-blocking open fails at once (ENXIO) when no reader exists instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return os_error("connect " + std::string(name));
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<PipeWriter>(std::make_unique<FifoWriter>(fd));
  }
};

}  // namespace

std::unique_ptr<Pipes> make_fifo_pipes() { return std::make_unique<FifoPipes>(); }

}  // namespace oskelo::platform

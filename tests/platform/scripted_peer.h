// A simulator written line by line by the test: it serves a Unix-domain socket, answers the
// handshake with a given line, and answers each request with the lines a script returns (none,
// to stay silent; an event before the reply; a reply that breaks the protocol). It counts what
// reached it, so a test can show what the library did or did not send.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"

namespace oskelo::testing {

class ScriptedPeer {
 public:
  // The lines to write for one request (each without its newline).
  using Script = std::function<std::vector<std::string>(const Json& request)>;

  // `handshake`: the line that answers "hello"; empty: never answered.
  ScriptedPeer(std::string handshake, Script script)
      : handshake_(std::move(handshake)), script_(std::move(script)) {
    char tmpl[] = "/tmp/oskelo-peer-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    path_ = dir_ / "peer.sock";
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
    }
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~ScriptedPeer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    {
      std::lock_guard lock(mu_);
      for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    acceptor_.join();
    for (std::thread& t : serving_) t.join();
    for (int fd : clients_) ::close(fd);
    ::close(listen_fd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool listening() const { return listen_fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

  // Writes a line on every open connection at once, outside any request.
  void push(const std::string& line) {
    std::lock_guard lock(mu_);
    for (int fd : clients_) write_line(fd, line);
  }
  // Closes every connection, as a simulator that goes away.
  void drop() {
    std::lock_guard lock(mu_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }

  int connections() const { return connections_.load(); }
  int requests() const { return requests_.load(); }

 private:
  static void write_line(int fd, const std::string& line) {
    const std::string text = line + "\n";
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  void accept_loop() {
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      ++connections_;
      std::lock_guard lock(mu_);
      clients_.push_back(fd);
      serving_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
        const Json request = Json::parse(buffer.substr(0, nl), nullptr, false);
        buffer.erase(0, nl + 1);
        std::vector<std::string> lines;
        if (request.is_object() && request.value("op", "") == "hello") {
          if (!handshake_.empty()) lines.push_back(handshake_);
        } else {
          ++requests_;
          lines = script_(request);
        }
        std::lock_guard lock(mu_);
        for (const std::string& line : lines) write_line(fd, line);
      }
    }
  }

  std::string handshake_;
  Script script_;
  std::filesystem::path dir_, path_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::vector<int> clients_;
  std::vector<std::thread> serving_;
  std::thread acceptor_;
};

inline const std::string kGoodHandshake = R"({"id":0,"ok":true,"version":1,"name":"scripted"})";

// The reply line to `request` with `fields` added: {"id": <its id>, ...fields}.
inline std::string reply_to(const Json& request, Json fields) {
  fields["id"] = request.value("id", Json(nullptr));
  return fields.dump();
}

}  // namespace oskelo::testing

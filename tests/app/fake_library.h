// Test access to the fake library: its controls, its call log, and waiting on futures.
#pragma once

#include "fake_control.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLibrary>
#include <QTest>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace oskelo::app::testing {

// The controls of the copy beside the test program: the same file the bridge opens, so the
// same loaded copy.
struct FakeLibrary {
  decltype(&fake_reset) reset;
  decltype(&fake_script) script;
  decltype(&fake_release) release;
  decltype(&fake_log) rawLog;
  decltype(&fake_post_from_thread) postFromThread;
  decltype(&fake_identity) identity;
  decltype(&fake_thread_id) threadId;

  static FakeLibrary& get() {
    static FakeLibrary fake = [] {
      static QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/liboskelo.so"));
      if (!library.load()) throw std::runtime_error(library.errorString().toStdString());
      auto bind = [](const char* name) {
        QFunctionPointer f = library.resolve(name);
        if (f == nullptr) throw std::runtime_error(std::string("fake library lacks ") + name);
        return f;
      };
      FakeLibrary f{};
      f.reset = reinterpret_cast<decltype(&fake_reset)>(bind("fake_reset"));
      f.script = reinterpret_cast<decltype(&fake_script)>(bind("fake_script"));
      f.release = reinterpret_cast<decltype(&fake_release)>(bind("fake_release"));
      f.rawLog = reinterpret_cast<decltype(&fake_log)>(bind("fake_log"));
      f.postFromThread = reinterpret_cast<decltype(&fake_post_from_thread)>(bind("fake_post_from_thread"));
      f.identity = reinterpret_cast<decltype(&fake_identity)>(bind("fake_identity"));
      f.threadId = reinterpret_cast<decltype(&fake_thread_id)>(bind("fake_thread_id"));
      return f;
    }();
    return fake;
  }

  void reply(uint32_t op, const char* text) { script(op, FAKE_REPLY, text); }

  nlohmann::json log() {
    char* text = rawLog();
    nlohmann::json parsed = nlohmann::json::parse(text);
    std::free(text);
    return parsed;
  }
  // The log entries of one export ("a0", "a1", "a2").
  std::vector<nlohmann::json> calls(const std::string& fn) {
    std::vector<nlohmann::json> out;
    for (const auto& entry : log()) {
      if (entry["fn"] == fn) out.push_back(entry);
    }
    return out;
  }
  std::vector<std::string> requestsOf(uint32_t op) {
    std::vector<std::string> out;
    for (const auto& entry : calls("a2")) {
      if (entry["op"] == op) out.push_back(entry["req"]);
    }
    return out;
  }
};

// Lets the event loop run until the future settles (at most 10 s), then returns its value or
// rethrows its error.
template <class T>
T await(QFuture<T> future) {
  if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000)) throw std::runtime_error("future did not settle");
  return future.result();
}

}  // namespace oskelo::app::testing

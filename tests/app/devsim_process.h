// One oskelo-devsim process serving the given devices on a socket of its own, for the tests of
// the application against the real library. The library picks its backend at first use, so
// each test runs in a process of its own (gtest_discover_tests does).
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace oskelo::app::testing {

class DevsimProcess {
 public:
  DevsimProcess(QString socket, const QStringList& devices) : socket_(std::move(socket)) {
    QStringList args{QStringLiteral("--socket"), socket_};
    for (const QString& d : devices) args << QStringLiteral("--device") << d;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(OSKELO_DEVSIM_PROGRAM), args);
    ready_ = process_.waitForStarted(5000) &&
             QTest::qWaitFor([this] { return QFileInfo(socket_).exists() || process_.state() != QProcess::Running; }, 10000) &&
             QFileInfo(socket_).exists();
    if (ready_) qputenv("OSKELO_DEVSIM", socket_.toLocal8Bit());
  }
  ~DevsimProcess() { stop(); }
  DevsimProcess(const DevsimProcess&) = delete;
  DevsimProcess& operator=(const DevsimProcess&) = delete;

  bool ready() const { return ready_; }
  // Every simulated device goes away at once, as when the cables are pulled.
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

 private:
  QString socket_;
  QProcess process_;
  bool ready_ = false;
};

}  // namespace oskelo::app::testing

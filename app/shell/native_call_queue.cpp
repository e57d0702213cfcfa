// The queue's state lives on the UI thread; background bodies report back through queued calls.
#include "shell/native_call_queue.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <deque>
#include <memory>
#include <vector>

namespace oskelo::app {

namespace {

struct QueuedCall {
  AppleExecutionMode mode;
  std::optional<QString> key;
  NativeCallBody body;
  // One promise per caller: the first and every caller that coalesced onto the same key.
  std::vector<std::shared_ptr<QPromise<OperationResult>>> promises;
};

class NativeCallQueue : public QObject {
 public:
  static NativeCallQueue& instance() {
    // Never destroyed: workers still running at exit may report back to it.
    static auto* queue = [] {
      auto* q = new NativeCallQueue();
      if (QCoreApplication::instance() != nullptr) q->moveToThread(QCoreApplication::instance()->thread());
      return q;
    }();
    return *queue;
  }

  QFuture<OperationResult> enqueue(AppleExecutionMode mode, std::optional<QString> key, NativeCallBody body) {
    if (key) {
      if (auto it = pendingByKey_.find(*key); it != pendingByKey_.end()) return addCaller(**it);
    }
    auto call = std::make_shared<QueuedCall>(QueuedCall{mode, key, std::move(body), {}});
    QFuture<OperationResult> future = addCaller(*call);
    waiting_.push_back(call);
    if (key) pendingByKey_.insert(*key, call);
    schedulePump();
    return future;
  }

  bool isPending(const QString& key) const { return pendingByKey_.contains(key); }

 private:
  static QFuture<OperationResult> addCaller(QueuedCall& call) {
    auto promise = std::make_shared<QPromise<OperationResult>>();
    promise->start();
    call.promises.push_back(promise);
    return promise->future();
  }

  // The next body always starts from the event loop, never inside the caller's queueNativeCall,
  // so a caller can attach its continuation before anything runs.
  void schedulePump() {
    if (pumpScheduled_) return;
    pumpScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
  }

  void pump() {
    pumpScheduled_ = false;
    if (running_ || waiting_.empty()) return;
    running_ = waiting_.front();
    waiting_.pop_front();
    std::shared_ptr<QueuedCall> call = running_;

    if (call->mode == AppleExecutionMode::currentIsolate) {
      try {
        NativeBridge bridge = NativeBridge::create();
        settle(call, call->body(bridge), nullptr);
      } catch (...) {
        settle(call, {}, std::current_exception());
      }
      return;
    }
    QThreadPool::globalInstance()->start([this, call] {
      OperationResult result;
      std::exception_ptr error;
      try {
        // A fresh bridge in the worker: the system hands back the copy the process already holds.
        NativeBridge bridge = NativeBridge::create();
        result = call->body(bridge);
      } catch (...) {
        error = std::current_exception();
      }
      QMetaObject::invokeMethod(
          this, [this, call, result = std::move(result), error] { settle(call, result, error); },
          Qt::QueuedConnection);
    });
  }

  void settle(const std::shared_ptr<QueuedCall>& call, const OperationResult& result, std::exception_ptr error) {
    if (call->key) pendingByKey_.remove(*call->key);
    running_.reset();
    for (auto& promise : call->promises) {
      if (error) {
        promise->setException(error);
      } else {
        promise->addResult(result);
      }
      promise->finish();
    }
    schedulePump();
  }

  std::deque<std::shared_ptr<QueuedCall>> waiting_;
  std::shared_ptr<QueuedCall> running_;
  QHash<QString, std::shared_ptr<QueuedCall>> pendingByKey_;
  bool pumpScheduled_ = false;
};

}  // namespace

QFuture<OperationResult> queueNativeCall(AppleExecutionMode mode, std::optional<QString> key, NativeCallBody body) {
  return NativeCallQueue::instance().enqueue(mode, std::move(key), std::move(body));
}

QFuture<OperationResult> queueCall(NativeCallBody body, std::optional<QString> key) {
  return queueNativeCall(AppleExecutionMode::mainOnMacOnly, std::move(key), std::move(body));
}

QFuture<OperationResult> queueDeviceListCall(NativeCallBody body) {
  return queueNativeCall(AppleExecutionMode::currentIsolate, QStringLiteral("getDeviceList"), std::move(body));
}

QFuture<OperationResult> queueImportCall(NativeCallBody body) {
  return queueNativeCall(AppleExecutionMode::mainOnIosOnly, std::nullopt, std::move(body));
}

bool isNativeCallPending(const QString& key) { return NativeCallQueue::instance().isPending(key); }

}  // namespace oskelo::app

// The call queue: library calls of the service objects run one at a time, in call order.
#pragma once

#include "shell/native_bridge.h"
#include "shell/operation_result.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace oskelo::app {

// Where a queued body runs. Only currentIsolate (the UI thread) differs from the rest, which all
// run on a background worker that opens the library for itself.
enum class AppleExecutionMode { currentIsolate, backgroundEverywhere, mainOnIosOnly, mainOnMacOnly };

// A queued call's work: normally one callOp on the bridge it is given. May throw.
using NativeCallBody = std::function<OperationResult(NativeBridge&)>;

// Queues one call. Its body starts once every earlier queued call has settled; a failed or
// throwing call does not hold up the ones after it. With a key that is still pending (queued or
// running), no call is queued and `body` is dropped: the returned future settles with the pending
// call's value or error. Every caller gets a future of its own. Call on the UI thread only.
QFuture<OperationResult> queueNativeCall(AppleExecutionMode mode, std::optional<QString> key, NativeCallBody body);

// The service objects' entry points.
QFuture<OperationResult> queueCall(NativeCallBody body, std::optional<QString> key = std::nullopt);
QFuture<OperationResult> queueDeviceListCall(NativeCallBody body);  // UI thread, key "getDeviceList"
QFuture<OperationResult> queueImportCall(NativeCallBody body);      // background, no key

// Whether a call under `key` is pending (for tests and diagnostics).
bool isNativeCallPending(const QString& key);

}  // namespace oskelo::app

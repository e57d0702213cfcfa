// Kt730Service: one queued method per KT730 operation of the KT730 page.
#pragma once

#include "shell/operation_result.h"

#include <QFuture>
#include <QJsonValue>
#include <QString>

#include <vector>

namespace oskelo::app {

// Stateless; every call is queued with queueCall (a background worker, one at a time). Reads
// carry a coalescing key of the operation's name and its numbers joined with ":"; writes none.
// `fields` is the control assignment the page built, passed on unchanged.
class Kt730Service {
 public:
  QFuture<OperationResult> kt730GetInfo() const;
  QFuture<OperationResult> kt730GetState() const;
  QFuture<OperationResult> kt730GetPresetLabel(int preset) const;
  QFuture<OperationResult> kt730SetPresetLabel(int preset, const QString& label) const;
  QFuture<OperationResult> kt730SavePreset(int preset) const;
  QFuture<OperationResult> kt730LoadPreset(int preset) const;
  QFuture<OperationResult> kt730GetPEnc(int preset, int encoder) const;
  QFuture<OperationResult> kt730SetPEnc(int preset, int encoder, const OrderedJson& fields) const;
  QFuture<OperationResult> kt730GetPGes(int preset, int event, int control) const;
  QFuture<OperationResult> kt730SetPGes(int preset, int event, int control, const OrderedJson& fields) const;
  QFuture<OperationResult> kt730GetPPedal(int preset) const;
  QFuture<OperationResult> kt730SetPPedal(int preset, const OrderedJson& fields) const;
  QFuture<OperationResult> kt730GetPlay(int preset, int action, int encoder) const;
  QFuture<OperationResult> kt730SetPlay(int preset, int action, int encoder, const QString& label) const;
  QFuture<OperationResult> kt730GetSx(int preset, int slot) const;
  QFuture<OperationResult> kt730SetSx(int preset, int slot, const std::vector<int>& body, int valueIndex = 127) const;
  QFuture<OperationResult> kt730GetCx(int preset, int slot) const;
  QFuture<OperationResult> kt730SetCx(int preset, int slot, const std::vector<int>& body, int valueIndex = 127) const;
  // Raw image, detach to the loader, verify, start the application: always all four. Holds its
  // worker and the queue until the flash has ended.
  QFuture<OperationResult> kt730FlashFirmware(const QString& imagePath) const;
};

const Kt730Service& kt730Service();

// A reply object (QJsonObject) as an argument object, for pages that pass a read record back.
OrderedJson toOrderedJson(const QJsonValue& value);

}  // namespace oskelo::app

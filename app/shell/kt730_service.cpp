// Kt730Service: argument maps in their fixed key order and the coalescing keys of the reads.
#include "shell/kt730_service.h"

#include "shell/native_call_queue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace oskelo::app {

namespace {


using Field = std::pair<const char*, int>;

OrderedJson numbers(std::initializer_list<Field> fields) {
  OrderedJson args = OrderedJson::object();
  for (const auto& [key, value] : fields) args[key] = value;
  return args;
}

// "kt730GetSx:2:5": the operation's name and the numbers in decimal.
QString coalescingKey(std::uint32_t op, std::initializer_list<Field> fields) {
  QStringList parts{operationName(op)};
  for (const auto& field : fields) parts << QString::number(field.second);
  return parts.join(QLatin1Char(':'));
}

QFuture<OperationResult> queued(std::uint32_t op, std::optional<OrderedJson> args, std::optional<QString> key = std::nullopt) {
  return queueCall([op, args = std::move(args)](NativeBridge& bridge) { return callOp(bridge, op, args); }, std::move(key));
}

QFuture<OperationResult> read(std::uint32_t op, std::initializer_list<Field> fields) {
  return queued(op, numbers(fields), coalescingKey(op, fields));
}

QFuture<OperationResult> withFields(std::uint32_t op, std::initializer_list<Field> fields, const OrderedJson& assignment) {
  OrderedJson args = numbers(fields);
  args["fields"] = assignment;
  return queued(op, std::move(args));
}

QFuture<OperationResult> withBody(std::uint32_t op, int preset, int slot, const std::vector<int>& body, int valueIndex) {
  OrderedJson args = numbers({{"preset", preset}, {"slot", slot}, {"valueIndex", valueIndex}});
  args["body"] = body;
  return queued(op, std::move(args));
}

}  // namespace

const Kt730Service& kt730Service() {
  static const Kt730Service service;
  return service;
}

QFuture<OperationResult> Kt730Service::kt730GetInfo() const { return queued(op::kt730GetInfo, std::nullopt, operationName(op::kt730GetInfo)); }
QFuture<OperationResult> Kt730Service::kt730GetState() const { return queued(op::kt730GetState, std::nullopt, operationName(op::kt730GetState)); }

QFuture<OperationResult> Kt730Service::kt730GetPresetLabel(int preset) const {
  return read(op::kt730GetPresetLabel, {{"preset", preset}});
}

QFuture<OperationResult> Kt730Service::kt730SetPresetLabel(int preset, const QString& label) const {
  OrderedJson args = numbers({{"preset", preset}});
  args["label"] = label.toStdString();
  return queued(op::kt730SetPresetLabel, std::move(args));
}

QFuture<OperationResult> Kt730Service::kt730SavePreset(int preset) const { return queued(op::kt730SavePreset, numbers({{"preset", preset}})); }
QFuture<OperationResult> Kt730Service::kt730LoadPreset(int preset) const { return queued(op::kt730LoadPreset, numbers({{"preset", preset}})); }

QFuture<OperationResult> Kt730Service::kt730GetPEnc(int preset, int encoder) const {
  return read(op::kt730GetPEnc, {{"preset", preset}, {"encoder", encoder}});
}

QFuture<OperationResult> Kt730Service::kt730SetPEnc(int preset, int encoder, const OrderedJson& fields) const {
  return withFields(op::kt730SetPEnc, {{"preset", preset}, {"encoder", encoder}}, fields);
}

QFuture<OperationResult> Kt730Service::kt730GetPGes(int preset, int event, int control) const {
  return read(op::kt730GetPGes, {{"preset", preset}, {"event", event}, {"control", control}});
}

QFuture<OperationResult> Kt730Service::kt730SetPGes(int preset, int event, int control, const OrderedJson& fields) const {
  return withFields(op::kt730SetPGes, {{"preset", preset}, {"event", event}, {"control", control}}, fields);
}

QFuture<OperationResult> Kt730Service::kt730GetPPedal(int preset) const {
  return read(op::kt730GetPPedal, {{"preset", preset}});
}

QFuture<OperationResult> Kt730Service::kt730SetPPedal(int preset, const OrderedJson& fields) const {
  return withFields(op::kt730SetPPedal, {{"preset", preset}}, fields);
}

QFuture<OperationResult> Kt730Service::kt730GetPlay(int preset, int action, int encoder) const {
  return read(op::kt730GetPlay, {{"preset", preset}, {"action", action}, {"encoder", encoder}});
}

QFuture<OperationResult> Kt730Service::kt730SetPlay(int preset, int action, int encoder, const QString& label) const {
  OrderedJson args = numbers({{"preset", preset}, {"action", action}, {"encoder", encoder}});
  args["label"] = label.toStdString();
  return queued(op::kt730SetPlay, std::move(args));
}

QFuture<OperationResult> Kt730Service::kt730GetSx(int preset, int slot) const {
  return read(op::kt730GetSx, {{"preset", preset}, {"slot", slot}});
}

QFuture<OperationResult> Kt730Service::kt730SetSx(int preset, int slot, const std::vector<int>& body, int valueIndex) const {
  return withBody(op::kt730SetSx, preset, slot, body, valueIndex);
}

QFuture<OperationResult> Kt730Service::kt730GetCx(int preset, int slot) const {
  return read(op::kt730GetCx, {{"preset", preset}, {"slot", slot}});
}

QFuture<OperationResult> Kt730Service::kt730SetCx(int preset, int slot, const std::vector<int>& body, int valueIndex) const {
  return withBody(op::kt730SetCx, preset, slot, body, valueIndex);
}

QFuture<OperationResult> Kt730Service::kt730FlashFirmware(const QString& imagePath) const {
  OrderedJson args = OrderedJson::object();
  args["p"] = imagePath.toStdString();
  args["rawImage"] = true;
  args["detach"] = true;
  args["verify"] = true;
  args["runApp"] = true;
  return queued(op::kt730FlashFirmware, std::move(args));
}

OrderedJson toOrderedJson(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double: {
      const double d = value.toDouble();
      // Whole numbers within qint64 travel as integers; the range test comes before the cast.
      if (d >= -0x1p63 && d < 0x1p63 && d == std::trunc(d)) return static_cast<qint64>(d);
      return d;
    }
    case QJsonValue::String: return value.toString().toStdString();
    case QJsonValue::Array: {
      OrderedJson out = OrderedJson::array();
      for (const QJsonValue& element : value.toArray()) out.push_back(toOrderedJson(element));
      return out;
    }
    case QJsonValue::Object: {
      OrderedJson out = OrderedJson::object();
      const QJsonObject object = value.toObject();
      for (auto it = object.begin(); it != object.end(); ++it) out[it.key().toStdString()] = toOrderedJson(it.value());
      return out;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
  }
  return nullptr;
}

}  // namespace oskelo::app

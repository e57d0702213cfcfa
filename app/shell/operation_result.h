// The application's record of one library reply, and the JSON type its requests are built with.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace oskelo::app {

// Requests keep their keys in insertion order: the library reads them by key, but the request
// text is part of the contract that tests and logs compare, and QJsonObject would sort them.
using OrderedJson = nlohmann::ordered_json;

// One operation's outcome. `data` is the reply's "data" object (or a typed record made from it);
// a failed result normally carries an error text, but a reply {"success":false} has none.
template <class T>
struct OperationResultOf {
  bool success = false;
  std::optional<T> data;
  std::optional<QString> error;

  static OperationResultOf failure(QString message) { return {false, std::nullopt, std::move(message)}; }
  // The error text, or `fallback` where the library gave none.
  QString errorOr(const QString& fallback) const { return error.value_or(fallback); }
};

using OperationResult = OperationResultOf<QJsonObject>;

}  // namespace oskelo::app

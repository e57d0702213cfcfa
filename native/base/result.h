// Result values: every failure inside the library travels as an Error, never as an exception.
#pragma once

#include <utility>
#include <variant>

#include "base/error.h"

namespace oskelo {

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace oskelo

// Early return of a failed Result from a function whose return type can be built from its error.
#define OSK_CONCAT_INNER(a, b) a##b
#define OSK_CONCAT(a, b) OSK_CONCAT_INNER(a, b)
#define OSK_TRY_IMPL(tmp, decl, expr)   \
  auto tmp = (expr);                    \
  if (!tmp) return std::move(tmp).error(); \
  decl = std::move(tmp).value()
#define OSK_TRY(decl, expr) OSK_TRY_IMPL(OSK_CONCAT(osk_try_, __LINE__), decl, expr)
#define OSK_TRY_STATUS(expr)                                    \
  do {                                                          \
    auto osk_status_ = (expr);                                  \
    if (!osk_status_) return std::move(osk_status_).error();    \
  } while (0)

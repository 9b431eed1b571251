// Failures as values. An Error keeps the failed step and the errno it met, or
// a complete text for failures that no errno describes; the caller decides at
// once what to do with it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vorn {

struct Error {
  std::string what;  // the failed step, as "open /dev/stdin" or "pipe2"
  int code = 0;      // the errno; 0 when `what` is the whole text

  // "what: system error text", or `what` alone.
  std::string text() const;
};

inline Error errnoError(std::string what, int code) { return Error{std::move(what), code}; }
inline Error textError(std::string text) { return Error{std::move(text), 0}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace vorn

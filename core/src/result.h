#pragma once
// Errors as values: an operation that can fail returns a Result holding either
// its value or an Error with a finished, human-readable message. TRY passes an
// error on to the caller and otherwise gives the value.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace quillmere {

struct Error {
  std::string message;
};

// Builds an Error from a format string: `return error("Failed to parse SVG: {}", why);`
template <class... Args>
Error error(fmt::format_string<Args...> format, Args&&... args) {
  return Error{fmt::format(format, std::forward<Args>(args)...)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  // Moves the value out; what TRY gives.
  T release_value() { return std::move(value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  Error&& take_error() {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

// Success or an error, for operations without a value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }
  Error&& take_error() {
    assert(failed_);
    return std::move(error_);
  }
  const std::string& message() const { return error().message; }
  void release_value() {}

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace quillmere

// `auto tree = TRY(RenderTree::parse(text));` returns the error from the
// enclosing function when the expression failed, and otherwise gives its value
// (nothing for a Result<void>). A statement expression, which GCC and Clang
// both accept, so that it can stand inside a larger expression.
#define TRY(expression)                                \
  ({                                                   \
    auto _try_result = (expression);                   \
    if (!_try_result) return _try_result.take_error(); \
    _try_result.release_value();                       \
  })

// A value or the message that says why there is none; every step of the tool returns one.
#pragma once

#include <optional>
#include <string>
#include <utility>

struct tool_error {
  std::string message;
};

inline tool_error fail(std::string message) { return tool_error{std::move(message)}; }

template <typename T>
class result {
 public:
  result(T value) : value_(std::move(value)) {}
  result(tool_error error) : error_(std::move(error.message)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// Success of a step that produces nothing.
struct done {};

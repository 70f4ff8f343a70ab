#pragma once
// The one way the back end reports success or failure of an operation:
// `Status` when there is nothing to return, `Result<T>` when there is.
// `if (r)` means success; on failure `r.error()` holds the text the caller
// passes on (usually unchanged, sometimes with a prefix of its own).
//
//   lk::Result<int> parse(std::string_view s);
//   lk::Status save() {
//     LK_TRY_ASSIGN(n, parse(text));   // returns the failure as it is
//     LK_TRY(write(n));
//     return lk::Status::success();
//   }
#include <optional>
#include <string>
#include <utility>

namespace lk {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The error text; empty on success.
  const std::string& error() const& { return message_; }
  std::string&& error() && { return std::move(message_); }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
  bool failed_ = false;
  std::string message_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  static Result success(T value) { return Result(std::move(value), {}); }
  static Result failure(std::string message) { return Result(std::nullopt, std::move(message)); }
  // A failure carried over from a Status (which must have failed).
  static Result failure(Status s) { return failure(std::move(s).error()); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value; only on success.
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  // The error text; empty on success.
  const std::string& error() const& { return error_; }
  std::string&& error() && { return std::move(error_); }
  // The outcome without the value.
  Status status() const { return ok() ? Status::success() : Status::failure(error_); }

 private:
  Result(std::optional<T> v, std::string e) : value_(std::move(v)), error_(std::move(e)) {}
  std::optional<T> value_;
  std::string error_;
};

// A failure of any Result or Status, convertible to either: lets a function
// return `lk::fail(text)` whatever its result type.
struct Failure {
  std::string message;
  operator Status() && { return Status::failure(std::move(message)); }
  template <class T>
  operator Result<T>() && {
    return Result<T>::failure(std::move(message));
  }
};
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace lk

#define LK_RESULT_CAT_(a, b) a##b
#define LK_RESULT_CAT(a, b) LK_RESULT_CAT_(a, b)

// Returns the failure of `expr` (a Status or Result) from the enclosing
// function, whose own result type may be any Status or Result<U>.
#define LK_TRY(expr)                                                                        \
  do {                                                                                      \
    auto&& lk_try_r_ = (expr);                                                              \
    if (!lk_try_r_) return ::lk::fail(std::move(lk_try_r_).error());                         \
  } while (0)

// Declares `var` with the value of the Result `expr`, or returns its failure.
#define LK_TRY_ASSIGN(var, expr)                                                            \
  auto LK_RESULT_CAT(lk_try_v_, __LINE__) = (expr);                                         \
  if (!LK_RESULT_CAT(lk_try_v_, __LINE__))                                                  \
    return ::lk::fail(std::move(LK_RESULT_CAT(lk_try_v_, __LINE__)).error());               \
  auto var = std::move(LK_RESULT_CAT(lk_try_v_, __LINE__)).value()

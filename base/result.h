#pragma once
// Result<T>: std::expected<T, Error> that the compiler will not let a caller drop, and the
// TRY family of macros that propagate its error.

#include <expected>
#include <ostream>
#include <utility>

#include "base/error.h"

namespace varmello::base {

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  // An Error converts to a failed Result, so that `return Error::invalid("...")` reads well.
  Result(Error error) : std::expected<T, Error>(std::unexpect, std::move(error)) {}
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

// The success value of Result<void>: `return ok();`.
inline Result<void> ok() { return {}; }

template <class T>
std::ostream& operator<<(std::ostream& out, const Result<T>& result) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return out << "Ok()";
    } else if constexpr (requires { out << *result; }) {
      return out << "Ok(" << *result << ")";
    } else {
      return out << "Ok(...)";
    }
  }
  return out << result.error();
}

}  // namespace varmello::base

#define VARMELLO_CONCAT_INNER(a, b) a##b
#define VARMELLO_CONCAT(a, b) VARMELLO_CONCAT_INNER(a, b)

// TRY(expr): evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value. A GNU statement expression, like Ladybird's TRY.
#define TRY(expr)                                                          \
  ({                                                                       \
    auto&& varmello_try_result_ = (expr);                                  \
    if (!varmello_try_result_) {                                           \
      return ::std::unexpected(std::move(varmello_try_result_).error());   \
    }                                                                      \
    std::move(varmello_try_result_).value();                               \
  })

// In coroutines: never put co_await inside a statement expression (g++ 12 miscompiles it).
// Await into a variable first, then CO_TRY it, or use the declaration form:
//   CO_TRY_ASSIGN(auto value, co_await work());
#define CO_TRY(expr)                                                       \
  ({                                                                       \
    auto&& varmello_try_result_ = (expr);                                  \
    if (!varmello_try_result_) {                                           \
      co_return ::std::unexpected(std::move(varmello_try_result_).error()); \
    }                                                                      \
    std::move(varmello_try_result_).value();                               \
  })

#define CO_TRY_ASSIGN(declaration, expr)                                              \
  auto VARMELLO_CONCAT(varmello_co_try_, __LINE__) = (expr);                          \
  if (!VARMELLO_CONCAT(varmello_co_try_, __LINE__)) {                                 \
    co_return ::std::unexpected(std::move(VARMELLO_CONCAT(varmello_co_try_, __LINE__)).error()); \
  }                                                                                   \
  declaration = std::move(VARMELLO_CONCAT(varmello_co_try_, __LINE__)).value()

// CO_TRY_VOID(expr): propagates the error of a Result<void> inside a coroutine.
#define CO_TRY_VOID(expr)                                                              \
  do {                                                                                 \
    auto varmello_co_try_void_ = (expr);                                               \
    if (!varmello_co_try_void_) {                                                      \
      co_return ::std::unexpected(std::move(varmello_co_try_void_).error());           \
    }                                                                                  \
  } while (false)

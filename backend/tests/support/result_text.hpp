#pragma once
// An lk::Status or lk::Result as tests compare it: nullopt for a success,
// else the failure's text. Lets a table of cases hold "no error" and the
// expected texts side by side.
#include <optional>
#include <string>

namespace lk::test {

template <class R>
std::optional<std::string> error_of(const R& r) {
  if (r) return std::nullopt;
  return r.error();
}

}  // namespace lk::test

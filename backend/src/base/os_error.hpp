#pragma once
// The system's text for an errno value, with its number, as in
// "No such file or directory (os error 2)": the one form every file and
// desktop error of the back end carries.
#include <cstring>
#include <string>

namespace lk {

inline std::string os_error_text(int error_number) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(error_number, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace lk

/*
 * Pins how an endpoint template becomes the address to request: literal or percent-encoded
 * placeholders are filled in, and the version is percent-encoded first.
 */
#include "agents/updater/address.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lk::updater {
namespace {

TEST(UpdateAddress, FillsPlaceholdersInPathAndQuery) {
  struct Case {
    const char* endpoint;
    const char* version;
    const char* want;
  };
  // A repeated placeholder is filled each time, while an unknown name or a single pair of braces
  // stays as written.
  const std::vector<Case> cases{
      {"https://u.example/{{target}}/{{arch}}/{{current_version}}", "1.26.22",
       "https://u.example/linux/x86_64/1.26.22"},
      // The path of a parsed URL carries the braces encoded.
      {"https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "1.26.22+5",
       "https://u.example/linux/x86_64/1.26.22%2B5"},
      {"https://u.example/check?v={{current_version}}&t={{target}}&k={{bundle_type}}", "1.26.22+5",
       "https://u.example/check?v=1.26.22%2B5&t=linux&k=deb"},
      {"https://u.example/{{arch}}/{{arch}}/%7B%7Bbundle_type%7D%7D", "1.0.0",
       "https://u.example/x86_64/x86_64/deb"},
      {"https://u.example/{{unknown}}/{target}", "1.0.0", "https://u.example/{{unknown}}/{target}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill_placeholders(c.endpoint, {c.version, "linux", "x86_64", "deb"}), c.want) << c.endpoint;
  }
}

TEST(UpdateAddress, EncodesControlBytesPlusAndHighBytesOfTheVersion) {
  EXPECT_EQ(encode_version("1.26.22+5"), "1.26.22%2B5");
  // The length 8 counts the bytes by hand. The space ends the \x7f escape, which would otherwise
  // swallow the "b", and it stays unencoded.
  EXPECT_EQ(encode_version(std::string("a\x01\x1f\x7f b\xc3\xa9", 8)), "a%01%1F%7F b%C3%A9");
  EXPECT_EQ(encode_version("1.0.0-rc.1"), "1.0.0-rc.1");
}

}  // namespace
}  // namespace lk::updater

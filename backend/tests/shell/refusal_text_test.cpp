#include "shell/refusal_text.hpp"

#include <gtest/gtest.h>

#include <map>

namespace lk::shell {
namespace {

// A catalog whose texts show which key and parts were read.
const std::map<std::string, std::string, std::less<>> kForms = {
    {"shell.busyTitle", "BUSY"},
    {"shell.busyWhere", "WHERE[{path}] {reason}"},
    {"shell.noBus", "NOBUS"},
    {"shell.noAnswer", "NOANSWER[{seconds}]"},
    {"shell.otherSession", "OTHER"},
    {"shell.notForward", "NOTFORWARD[{error}]"},
};

std::optional<std::string> lookup(std::string_view key) {
  const auto it = kForms.find(key);
  return it == kForms.end() ? std::nullopt : std::optional<std::string>(it->second);
}

TEST(RefusalText, KnownSentencesReadThroughTheirKeysOthersStay) {
  struct Case {
    const char* english;
    const char* shown;
  } cases[] = {
      {"Loop Keep is already running with this library.", "BUSY"},
      {"The library in /home/me/{path} is open in it. This desktop session has no message bus to reach it on. Close "
       "it, then start Loop Keep again.",
       "WHERE[/home/me/{path}] NOBUS"},
      {"The library in /l is open in it. It did not answer within 5 seconds: it may be stopped or not responding. End "
       "it, then start Loop Keep again.",
       "WHERE[/l] NOANSWER[5]"},
      {"The library in /l is open in it. It runs in another desktop session or under another user account, so its "
       "window cannot be brought forward here. Close it there, then start Loop Keep again.",
       "WHERE[/l] OTHER"},
      {"The library in /l is open in it. Its window could not be brought forward (No such interface). Close it, then "
       "start Loop Keep again.",
       "WHERE[/l] NOTFORWARD[No such interface]"},
      // A reason no one wrote down here: kept as written, the frame still read.
      {"The library in /l is open in it. Something else.", "WHERE[/l] Something else."},
      {"Loop Keep is already running", "Loop Keep is already running"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_in_language(c.english, lookup), c.shown) << c.english;
}

TEST(RefusalText, WithoutTheCatalogTheEnglishStays) {
  const TextLookup none = [](std::string_view) { return std::optional<std::string>(); };
  const char* text = "The library in /l is open in it. Its window could not be brought forward (x). Close it, then start "
                     "Loop Keep again.";
  EXPECT_EQ(refusal_in_language(text, none), text);
}

}  // namespace
}  // namespace lk::shell

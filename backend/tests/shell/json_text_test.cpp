// The ASCII form of a large reply: the same JSON value, one byte a character.
#include <gtest/gtest.h>

#include "shell/json_text.hpp"

using lk::shell::escape_past_ascii;

TEST(AsciiForm, EscapesEveryCharacterPastAsciiAndKeepsTextThatIsNoUtf8) {
  struct Case {
    std::string in;
    bool changed;
    std::string out;
  } cases[] = {
      {R"({"a":"plain"})", false, R"({"a":"plain"})"},
      {"", false, ""},
      {"\"caf\xc3\xa9\"", true, R"("caf\u00e9")"},
      {"\"\xe2\x82\xac 5\"", true, R"("\u20ac 5")"},
      // Past U+FFFF: a surrogate pair, as JSON writes it.
      {"{\"tag\":\"emoji:\xf0\x9f\x98\x82\"}", true, R"({"tag":"emoji:\ud83d\ude02"})"},
      {"\"\xf4\x8f\xbf\xbf\"", true, R"("\udbff\udfff")"},
      {"\"\x7f\"", false, "\"\x7f\""},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong
      // form, a surrogate, past U+10FFFF.
      {"\"a\x80\"", false, "\"a\x80\""},
      {"\"\xe2\x82\"", false, "\"\xe2\x82\""},
      {"\"\xc0\xaf\"", false, "\"\xc0\xaf\""},
      {"\"\xe0\x80\xaf\"", false, "\"\xe0\x80\xaf\""},
      {"\"\xed\xa0\x80\"", false, "\"\xed\xa0\x80\""},
      {"\"\xf4\x90\x80\x80\"", false, "\"\xf4\x90\x80\x80\""},
  };
  for (auto c : cases) {
    const std::string in = c.in;
    EXPECT_EQ(escape_past_ascii(c.in), c.changed) << in;
    EXPECT_EQ(c.in, c.out) << in;
  }
}

TEST(AsciiForm, FindsTheCharacterPastAsciiWhereverItStandsInALongRun) {
  // Runs of every length around the eight bytes read at a time, before and
  // after the character, and a byte that is no UTF-8 at the end of one.
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t after = 0; after < 20; ++after) {
      std::string text = std::string(before, 'x') + "\xc3\xa9" + std::string(after, 'y') + "\xe2\x82\xac";
      EXPECT_TRUE(escape_past_ascii(text));
      EXPECT_EQ(text, std::string(before, 'x') + "\\u00e9" + std::string(after, 'y') + "\\u20ac") << before << " " << after;
      std::string broken = std::string(before, 'x') + "\xc3\xa9" + std::string(after, 'y') + "\x80";
      const std::string kept = broken;
      EXPECT_FALSE(escape_past_ascii(broken));
      EXPECT_EQ(broken, kept);
    }
    std::string ascii(before * 3, 'z');
    EXPECT_FALSE(escape_past_ascii(ascii));
    EXPECT_EQ(ascii, std::string(before * 3, 'z'));
  }
}

TEST(JsonQuote, EscapesWhatAStringMayNotHoldAndTheScriptLineEnds) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"\0\x01\x1f\x7f"s, "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\b\f\x1b", R"("\u0008\u000c\u001b")"},  // no short forms but the three above
      {"caf\xc3\xa9 \xe2\x80\xa8 \xe2\x80\xa9", "\"caf\xc3\xa9 \\u2028 \\u2029\""},
  };
  for (const auto& c : cases) EXPECT_EQ(lk::shell::json_quote(c.in), c.out) << c.in;
}

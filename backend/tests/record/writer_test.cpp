// Writers: escapes, layout, empty containers.
#include <gtest/gtest.h>

#include "support/test_records.hpp"

namespace {

using lk::json::Value;

TEST(Writer, StringEscapes) {
  // The sample mixes the characters that have short escapes with a slash, a NUL, two other control
  // characters, DEL and two characters beyond ASCII.
  std::string in = "q\"b\\s/\b\f\n\r\t";
  in += std::string(1, '\0');
  in += "\x01\x1f\x7f\xc3\xa9\xe2\x82\xac";
  std::string out;
  lk::json::append_quoted(out, in);
  // Slash, DEL and UTF-8 bytes come out unchanged. NUL, 0x01 and 0x1f have no short form, so they
  // take a backslash, u and four lowercase hex digits.
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0000\\u0001\\u001f\x7f\xc3\xa9\xe2\x82\xac\"");
  EXPECT_EQ(lk::json::parse(out).as_string(), in);
}

TEST(Writer, AsciiFormEscapesEveryCharacterPastAscii) {
  // Long texts cross the eight-byte step; each character stands at every
  // offset around it, among escapes and plain bytes.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\\u00e9"},
      {"\xe2\x82\xac 5", "\\u20ac 5"},
      {"\xf0\x9f\x98\x82", "\\ud83d\\ude02"},
      {"\xe2\x80\xa8|\xef\xbf\xbf|\xf4\x8f\xbf\xbf", "\\u2028|\\uffff|\\udbff\\udfff"},
      {"q\"\\\n\x01\x7f\xc3\xa9", "q\\\"\\\\\\n\\u0001\x7f\\u00e9"},
      // Not UTF-8: the bytes stand as they are, the rest is escaped.
      {"\x80|\xc0\x80|\xed\xa0\x80|\xe2\x82|\xc3\xa9", "\x80|\xc0\x80|\xed\xa0\x80|\xe2\x82|\\u00e9"},
  };
  for (const auto& c : cases) {
    // Head and tail add up to nine bytes in each round, so only the place where the sample starts
    // moves. With pad 0 to 9 it starts at every offset modulo eight.
    for (std::size_t pad = 0; pad < 10; ++pad) {
      const std::string head(pad, 'a'), tail(9 - pad, 'z');
      std::string out;
      {
        lk::json::Writer w(out);
        w.escape_past_ascii();
        w.begin_array();
        w.string(head + c.in + tail);
        w.end_array();
      }
      ASSERT_EQ(out, "[\"" + head + c.out + tail + "\"]") << pad;
      std::string plain;
      lk::json::append_quoted(plain, head + c.in + tail);
      // This looks for the raw byte 0x80. The malformed row holds it, but so does the U+2028 row
      // as a middle byte (e2 80 a8), so both skip the parse comparison.
      if (c.in.find('\x80') == std::string::npos) {
        // Both spellings must parse to the same value. The plain one gets brackets because the
        // writer wrapped its string in an array.
        EXPECT_EQ(lk::json::parse(out), lk::json::parse("[" + plain + "]"));
      }
    }
  }
  // Keys too, and pieces written apart keep the form.
  std::string out;
  lk::json::Writer w(out);
  w.escape_past_ascii();
  w.begin_array();
  std::string part;
  {
    // Escaping was asked of w alone, and this writer fills another string. The escaped key and
    // value in part show that the setting is carried over.
    lk::json::Writer more = w.continuation(part, false);
    more.begin_object();
    more.key("n\xc3\xa9");
    more.string("\xc3\xa9");
    more.end_object();
  }
  EXPECT_EQ(part, "{\"n\\u00e9\":\"\\u00e9\"}");
}

TEST(Writer, CompactAndPrettyLayout) {
  Value v = lk::json::parse(R"({"b":[1,[],{}],"a":{"x":null,"y":[true]},"c":{}})");
  // A Value's keys come out sorted (b, a, c becomes a, b, c), while array items keep their order.
  EXPECT_EQ(lk::json::to_compact(v), R"({"a":{"x":null,"y":[true]},"b":[1,[],{}],"c":{}})");
  EXPECT_EQ(lk::json::to_pretty(v),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": null,\n"
            "    \"y\": [\n"
            "      true\n"
            "    ]\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": {}\n"
            "}");
  EXPECT_EQ(lk::json::to_pretty(Value(Value::Array{})), "[]");
  EXPECT_EQ(lk::json::to_pretty(lk::json::parse("{}"), 4), "{}");
  // Indent is depth times width: the 1 lies two arrays deep, so it gets 2 x 4 = 8 spaces.
  EXPECT_EQ(lk::json::to_pretty(lk::json::parse("[[1]]"), 4), "[\n    [\n        1\n    ]\n]");
}

TEST(Writer, OutputIsExactOnceTheTopLevelValueIsComplete) {
  // Text already in the string must survive, since the writer appends.
  std::string out = "x";
  lk::json::Writer w(out, 2);
  w.begin_array();
  w.string("a");
  w.end_array();
  // The writer is still alive here, so the closing bracket must have reached the string without
  // waiting for its destructor.
  EXPECT_EQ(out, "x[\n  \"a\"\n]");
  // A second top-level value follows directly, with no comma or line break.
  w.integer(5);
  EXPECT_EQ(out, "x[\n  \"a\"\n]5");
}

TEST(Writer, RecordsWriteFieldOrderAndUnsetRules) {
  rt::Settings s;
  EXPECT_EQ(lk::json::to_compact(s), R"({"flag":false,"shortcut":"Ctrl+F","language":null,"delay_ms":0,"rules":{"a":false,"b":true}})");
  // An empty string counts as set, so it is written as "" and not as null.
  s.language = "";
  EXPECT_EQ(lk::json::to_pretty(s),
            "{\n  \"flag\": false,\n  \"shortcut\": \"Ctrl+F\",\n  \"language\": \"\",\n  \"delay_ms\": 0,\n"
            "  \"rules\": {\n    \"a\": false,\n    \"b\": true\n  }\n}");
  rt::TestGifItem g;
  g.tags = {"x", "y"};
  g.width = 4294967295u;
  // The last argument is in nanoseconds: 6000 of them are 6 microseconds, written as .000006.
  g.date_added = lk::json::DateTime::from_civil(2024, 1, 2, 3, 4, 5, 6000);
  std::string pretty = lk::json::to_pretty(g);
  EXPECT_NE(pretty.find("  \"tags\": [\n    \"x\",\n    \"y\"\n  ],\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\"date_added\": \"2024-01-02T03:04:05.000006Z\""), std::string::npos);
  EXPECT_NE(pretty.find("\"width\": 4294967295,\n"), std::string::npos);
  // No height is set above, and its key is left out altogether, whereas the unset language was
  // written as null.
  EXPECT_EQ(pretty.find("height"), std::string::npos);
  EXPECT_EQ(lk::json::to_compact(lk::json::from_text<rt::TestGifItem>(pretty)), lk::json::to_compact(g));
}

}  // namespace

// Writers: escapes, layout, empty containers.
#include <gtest/gtest.h>

#include "support/test_records.hpp"

namespace {

using lk::json::Value;

TEST(Writer, StringEscapes) {
  std::string in = "q\"b\\s/\b\f\n\r\t";
  in += std::string(1, '\0');
  in += "\x01\x1f\x7f\xc3\xa9\xe2\x82\xac";
  std::string out;
  lk::json::append_quoted(out, in);
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0000\\u0001\\u001f\x7f\xc3\xa9\xe2\x82\xac\"");
  EXPECT_EQ(lk::json::parse(out).as_string(), in);
}

TEST(Writer, CompactAndPrettyLayout) {
  Value v = lk::json::parse(R"({"b":[1,[],{}],"a":{"x":null,"y":[true]},"c":{}})");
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
  EXPECT_EQ(lk::json::to_pretty(lk::json::parse("[[1]]"), 4), "[\n    [\n        1\n    ]\n]");
}

TEST(Writer, OutputIsExactOnceTheTopLevelValueIsComplete) {
  std::string out = "x";
  lk::json::Writer w(out, 2);
  w.begin_array();
  w.string("a");
  w.end_array();
  EXPECT_EQ(out, "x[\n  \"a\"\n]");
  w.integer(5);
  EXPECT_EQ(out, "x[\n  \"a\"\n]5");
}

TEST(Writer, RecordsWriteFieldOrderAndUnsetRules) {
  rt::Settings s;
  EXPECT_EQ(lk::json::to_compact(s), R"({"flag":false,"shortcut":"Ctrl+F","language":null,"delay_ms":0,"rules":{"a":false,"b":true}})");
  s.language = "";
  EXPECT_EQ(lk::json::to_pretty(s),
            "{\n  \"flag\": false,\n  \"shortcut\": \"Ctrl+F\",\n  \"language\": \"\",\n  \"delay_ms\": 0,\n"
            "  \"rules\": {\n    \"a\": false,\n    \"b\": true\n  }\n}");
  rt::TestGifItem g;
  g.tags = {"x", "y"};
  g.width = 4294967295u;
  g.date_added = lk::json::DateTime::from_civil(2024, 1, 2, 3, 4, 5, 6000);
  std::string pretty = lk::json::to_pretty(g);
  EXPECT_NE(pretty.find("  \"tags\": [\n    \"x\",\n    \"y\"\n  ],\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\"date_added\": \"2024-01-02T03:04:05.000006Z\""), std::string::npos);
  EXPECT_NE(pretty.find("\"width\": 4294967295,\n"), std::string::npos);
  EXPECT_EQ(pretty.find("height"), std::string::npos);
  EXPECT_EQ(lk::json::to_compact(lk::json::from_text<rt::TestGifItem>(pretty)), lk::json::to_compact(g));
}

}  // namespace

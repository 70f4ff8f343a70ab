/*
 * Looks up interface texts by dotted key, first in a small asset table packed in memory and then
 * in the table embedded in the program. Both tests go through catalog_text, which takes a table, a
 * language code and a key and falls back to English before it gives up. The second test wraps that
 * call in a lookup and hands it to refusal_in_language, so the embedded catalogs are judged by the
 * sentences built from them.
 */
#include "assets/catalog.hpp"

#include <gtest/gtest.h>

#include "assets/asset_pack.hpp"
#include "assets/embedded.hpp"
#include "shell/refusal_text.hpp"

using namespace lk::assets;

namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Catalog, ATextByDottedKeyFallsBackToEnglish) {
  // German has an empty "n" object, so "shell.n.deep" is missing one level down although its
  // parent is there; the fallback has to start again from the whole key in English. No entry is
  // packed for "sv".
  const Bytes blob = pack_table({
      {catalog_key("en"), brotli_encode(bytes(R"({"shell":{"a":"A","b":"B","n":{"deep":"D"}},"x":"X"})"), 5)},
      {catalog_key("de"), brotli_encode(bytes(R"({"shell":{"a":"Ä","n":{}}})"), 5)},
      {catalog_key("fr"), brotli_encode(bytes(R"({"shell":)"), 5)},  // does not parse
  });
  const auto table = AssetTable::open(blob);
  // A fatal check, because the loop below dereferences the table.
  ASSERT_TRUE(table);
  struct Case {
    const char* code;
    const char* key;
    // Without a value, neither the language nor English holds a text under the key.
    std::optional<std::string> text;
  } cases[] = {
      {"de", "shell.a", "Ä"},
      {"de", "shell.b", "B"},            // missing: English
      {"de", "shell.n.deep", "D"},
      {"fr", "shell.a", "A"},            // a broken catalog: English
      {"sv", "shell.a", "A"},            // no catalog: English
      {"en", "x", "X"},
      {"en", "shell", std::nullopt},     // a namespace, no text
      {"en", "shell.a.more", std::nullopt},
      {"de", "shell.none", std::nullopt},
      {"en", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog_text(*table, c.code, c.key), c.text) << c.code << " " << c.key;
}

// The real catalogs: each of the eight has the refusal window's texts, and
// the English ones read back as the sentences the program writes.
TEST(Catalog, TheEmbeddedCatalogsCarryTheRefusalWindowInEveryLanguage) {
  const AssetTable& table = embedded_table();
  for (const char* code : {"en", "da", "de", "es", "fi", "fr", "nb", "sv"}) {
    // With the catalog gone, each text would still come back in English. This check tells that
    // case apart from a catalog that merely lacks the title.
    ASSERT_TRUE(table.get(catalog_key(code))) << code;
    const lk::shell::TextLookup own = [&](std::string_view key) { return catalog_text(table, code, key); };
    const std::string title = lk::shell::refusal_in_language("Loop Keep is already running with this library.", own);
    EXPECT_NE(title.find("Loop Keep"), std::string::npos) << code;
    // A key missing from a catalog yields the English sentence, so a title that differs from it
    // must come from the language's own catalog.
    if (std::string_view(code) != "en") {
      EXPECT_NE(title, "Loop Keep is already running with this library.") << code;
    }
  }
  const lk::shell::TextLookup english = [&](std::string_view key) { return catalog_text(table, "en", key); };
  // These sentences must come back byte for byte, including the parts that vary: the folder, the
  // seconds, the reason in parentheses, the lock file and the account name.
  for (const char* text : {
           "Loop Keep is already running with this library.",
           "The library in /home/me/.local/share/app is open in it. This desktop session has no message bus to reach it "
           "on. Close it, then start Loop Keep again.",
           "The library in /l is open in it. It did not answer within 5 seconds: it may be stopped or not responding. "
           "End it, then start Loop Keep again.",
           "The library in /l is open in it. It runs in another desktop session or under another user account, so its "
           "window cannot be brought forward here. Close it there, then start Loop Keep again.",
           "The library in /l is open in it. Its window could not be brought forward (No such interface). Close it, "
           "then start Loop Keep again.",
           "Loop Keep cannot tell whether another Loop Keep is using this library.",
           "Its lock file /d/.loop-keep.lock cannot be opened: it is a link to /gone, which leads nowhere. Only one Loop "
           "Keep at a time may work on a library, and this file is how each knows. If no Loop Keep is running, remove "
           "the lock file (it holds nothing of your library), then start Loop Keep again.",
           "Its lock file /d/.loop-keep.lock cannot be opened: it belongs to another user account (ann) and cannot be "
           "opened: Permission denied (os error 13). Only one Loop Keep at a time may work on a library, and this file "
           "is how each knows. If no Loop Keep is running, remove the lock file (it holds nothing of your library), then "
           "start Loop Keep again.",
       })
    EXPECT_EQ(lk::shell::refusal_in_language(text, english), text);
}

}  // namespace

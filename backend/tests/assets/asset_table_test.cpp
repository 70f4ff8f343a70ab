/*
 * Checks the path from packed files to served answers: pack_table joins keys and Brotli streams
 * into one blob, AssetTable opens it and decodes by exact key, resolve maps a request to a key and
 * content type, and PagePolicies reads each page's policy from the same table. Edge cases use
 * small tables packed in memory. The embedded table is compared with the built front end, so both
 * must come from the same build.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "assets/asset_pack.hpp"
#include "assets/asset_table.hpp"
#include "assets/embedded.hpp"
#include "assets/page_policy.hpp"

namespace fs = std::filesystem;
using namespace lk::assets;

namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Keeps the blob together with the table opened on it, so the bytes live as long as the table is
// in use.
struct Packed {
  Bytes blob;
  AssetTable table;
};

Packed pack(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<PackEntry> entries;
  for (const auto& [k, v] : files) entries.push_back({k, brotli_encode(bytes(v), 5)});
  Packed p;
  p.blob = pack_table(entries);
  auto t = AssetTable::open(p.blob);
  EXPECT_TRUE(t.has_value());
  // If the blob does not open, the failure is already recorded and the default table stays in
  // place, so the calling test goes on.
  if (t) p.table = *t;
  return p;
}

const char* kPage = "<!doctype html><html><body>main</body></html>";

}  // namespace

TEST(AssetTable, EveryDistFileRoundTripsThroughTheEmbeddedTable) {
  fs::path dist = fs::path(LK_DIST_DIR);
  ASSERT_TRUE(fs::is_regular_file(dist / "index.html")) << "front end not built: " << dist;
  const AssetTable& table = embedded_table();
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Keys start with a slash and use forward slashes on every platform, which generic_string
    // ensures.
    std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    std::ifstream in(e.path(), std::ios::binary);
    Bytes want(std::istreambuf_iterator<char>(in), {});
    auto got = table.get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, want) << key;
  }
  // The loop proves that no file is missing; equal counts prove that the table holds nothing else.
  EXPECT_EQ(table.size(), files);
  EXPECT_TRUE(table.get("/index.html").has_value());
  EXPECT_TRUE(table.get("/splashscreen.html").has_value());
  EXPECT_TRUE(table.get("/help.html").has_value());
}

TEST(AssetTable, KeysAreExactAndCaseSensitive) {
  auto p = pack({{"/index.html", kPage},
                 {"/assets/Logo.svg", "<svg/>"},
                 {"/assets/add-folder _ folders.png", "\x89PNG\r\n\x1a\nxx"}});
  EXPECT_TRUE(p.table.get("/assets/Logo.svg"));
  EXPECT_TRUE(p.table.get("/assets/add-folder _ folders.png"));
  for (const char* miss : {"/assets/logo.svg", "/ASSETS/Logo.svg", "/Index.html", "index.html",
                           "/index.htm", "/index.html ", "/assets/add-folder_folders.png", ""})
    EXPECT_FALSE(p.table.get(miss)) << miss;
}

TEST(AssetTable, PerfectHashFindsEveryOneOfManyKeys) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 700; ++i)
    files.push_back({"/assets/file-" + std::to_string(i) + ".js", "content " + std::to_string(i)});
  auto p = pack(files);
  ASSERT_EQ(p.table.size(), files.size());
  for (const auto& [k, v] : files) {
    auto got = p.table.get(k);
    ASSERT_TRUE(got) << k;
    EXPECT_EQ(std::string(got->begin(), got->end()), v);
  }
  // A hash can lead an absent key to a used slot, so a miss depends on comparing the stored key
  // too.
  EXPECT_FALSE(p.table.get("/assets/file-700.js"));
  // Packing refuses a repeated key instead of letting one of the two entries win.
  EXPECT_THROW(pack_table({{"/a", brotli_encode(bytes("1"), 5)}, {"/a", brotli_encode(bytes("2"), 5)}}),
               std::invalid_argument);
}

TEST(AssetTable, RequestsFollowTheFallbackChainWithContentTypes) {
  // The font content passes its length, 8, because a plain literal would end at its first zero
  // byte.
  auto p = pack({{"/index.html", kPage},
                 {"/help.html", "<!DOCTYPE html><title>help</title>"},
                 {"/docs/index.html", "<html lang=en></html>"},
                 {"/assets/main-abc.js", "export const x = 1"},
                 {"/assets/styles-abc.css", "body{}"},
                 {"/assets/icon.svg", "<?xml version=\"1.0\"?><svg/>"},
                 {"/assets/page.svg", kPage},
                 {"/assets/shot _ grid.png", "\x89PNG\r\n\x1a\n...."},
                 {"/assets/Roboto.ttf", std::string("\0\1\0\0rest", 8)},
                 {"/assets/Symbols.woff2", "wOF2...."},
                 {"/src/renderer/src/i18n/locales/sv.json", "{\"common\":{}}"},
                 {"/notes.txt", "plain"}});
  // The query, the fragment and a trailing slash are dropped first. An exact key is served as it
  // is; otherwise /help finds /help.html, /docs finds /docs/index.html, and an unknown path gets
  // /index.html. The .svg type follows the requested path and not the served file: /favicon.svg
  // answers the main page but is typed image/svg+xml, while the missing .js is typed text/html.
  struct Case {
    const char* request;
    const char* key;
    const char* type;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html?x=1#top", "/index.html", "text/html"},
      {"/help", "/help.html", "text/html"},
      {"/help/", "/help.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/assets/main-abc.js", "/assets/main-abc.js", "text/javascript"},
      {"/assets/main-abc.js?v=2", "/assets/main-abc.js", "text/javascript"},
      {"/assets/styles-abc.css", "/assets/styles-abc.css", "text/css"},
      {"/assets/icon.svg", "/assets/icon.svg", "image/svg+xml"},
      // A vector image path answers by its ending alone, even with a page inside.
      {"/assets/page.svg", "/assets/page.svg", "image/svg+xml"},
      {"/assets/shot%20_%20grid.png", "/assets/shot _ grid.png", "image/png"},
      {"/assets/Roboto.ttf", "/assets/Roboto.ttf", "application/font-sfnt"},
      {"/assets/Symbols.woff2", "/assets/Symbols.woff2", "application/font-woff"},
      {"/src/renderer/src/i18n/locales/sv.json", "/src/renderer/src/i18n/locales/sv.json",
       "application/json"},
      {"/notes.txt", "/notes.txt", "text/plain"},
      // Unknown paths answer the main page, typed by its content.
      {"/assets/missing-xyz.js", "/index.html", "text/html"},
      {"/favicon.svg", "/index.html", "image/svg+xml"},
      {"/Help", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto s = resolve(p.table, c.request);
    ASSERT_TRUE(s) << c.request;
    EXPECT_EQ(s->key, c.key) << c.request;
    EXPECT_EQ(s->content_type, c.type) << c.request;
  }
  // The main page is the end of the chain; a table without it gives no answer for an unknown path.
  auto empty = pack({{"/other.html", kPage}});
  EXPECT_FALSE(resolve(empty.table, "/nothing"));
}

TEST(AssetTable, RequestPathsArePercentDecodedAsUtf8) {
  // The query and the trailing slash are removed before decoding, so the escaped slash in /%2F
  // survives and gives two slashes. Bytes that are not valid UTF-8 become U+FFFD; in /%C3.png only
  // the cut byte is replaced and the dot after it is kept.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a%20b", "/a b"},
      {"/%C3%A5.png", "/\xC3\xA5.png"},
      {"/%FF.png", "/\xEF\xBF\xBD.png"},       // invalid byte replaced
      {"/%C3.png", "/\xEF\xBF\xBD.png"},       // cut sequence replaced
      {"/%zz", "/%zz"},                        // not an escape: kept
      {"/x/?q=%2F", "/x"},
      {"/%2F", "//"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_request_path(c.in), c.out) << c.in;
}

TEST(AssetTable, CorruptStreamsYieldNothingAndRequestsFallBack) {
  std::vector<PackEntry> entries = {{"/index.html", brotli_encode(bytes(kPage), 5)}};
  Bytes good = brotli_encode(bytes(std::string(5000, 'h') + "elp"), 5);
  Bytes flipped = good;
  // Brotli has no checksum, so some changed bits would decode to other bytes without an error.
  // This test needs a change that breaks the stream; check that again when altering the text,
  // position or mask.
  flipped[flipped.size() / 2] ^= 0x5a;
  Bytes truncated(good.begin(), good.end() - 2);
  Bytes trailing = good;
  trailing.push_back(0);
  entries.push_back({"/flipped.html", flipped});
  entries.push_back({"/truncated.html", truncated});
  entries.push_back({"/trailing.html", trailing});
  entries.push_back({"/empty-stream.html", {}});
  Bytes blob = pack_table(entries);
  auto t = AssetTable::open(blob);
  ASSERT_TRUE(t);
  for (const char* k : {"/flipped.html", "/truncated.html", "/trailing.html", "/empty-stream.html"}) {
    // The raw stream is still found, because packing does not check it; the damage shows only when
    // get decodes it, and resolve then treats the key as missing.
    EXPECT_TRUE(t->stream(k)) << k;
    EXPECT_FALSE(t->get(k)) << k;
    auto s = resolve(*t, k);
    ASSERT_TRUE(s) << k;
    EXPECT_EQ(s->key, "/index.html") << k;
  }
}

TEST(AssetTable, StoredStreamsDecodeAndAreOnlyAFewBytesLonger) {
  // The fixed seed gives the same bytes in each run. The sizes include empty input and both sides
  // of 65536, where a stream that splits its data into blocks could go wrong.
  std::mt19937 rng(7);
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(65537),
                           std::size_t(1) << 20, (std::size_t(2) << 20) + 3}) {
    Bytes data(size);
    for (auto& b : data) b = std::uint8_t(rng());
    Bytes stream = brotli_encode(data, 5);
    // Random bytes do not compress, so the stored form is chosen.
    EXPECT_EQ(stream, brotli_stored_stream(data)) << size;
    EXPECT_LE(stream.size(), size + 16) << size;
    auto back = brotli_decode(stream);
    ASSERT_TRUE(back) << size;
    EXPECT_EQ(*back, data) << size;
  }
  Bytes text = bytes(std::string(100000, 'a'));
  EXPECT_LT(brotli_encode(text, 5).size(), 1000u);
}

TEST(AssetTable, DamagedBlobsDoNotOpen) {
  Bytes blob = pack_table({{"/index.html", brotli_encode(bytes(kPage), 5)}});
  // The intact blob must open first, so that the refusals below can be put down to the damage.
  ASSERT_TRUE(AssetTable::open(blob));
  Bytes bad_magic = blob;
  bad_magic[0] ^= 1;
  Bytes short_blob(blob.begin(), blob.end() - 1);
  Bytes bad_offset = blob;
  // One entry: one displacement word and two slot words follow the header;
  // then the record, whose key offset now points far outside the blob.
  bad_offset[32 + 4 + 8 + 3] = 0xff;
  EXPECT_FALSE(AssetTable::open(bad_magic));
  EXPECT_FALSE(AssetTable::open(short_blob));
  EXPECT_FALSE(AssetTable::open(Bytes{}));
  EXPECT_FALSE(AssetTable::open(bad_offset));
}

TEST(PagePolicies, EachPageGetsItsBuiltPolicyAndAnythingElseTheStrictOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string index_policy;
  };
  const std::string strict(kStrictPagePolicy);
  // The policy file maps page keys to header values, and a page it does not name gets the strict
  // policy. In the last row \r\n is a JSON escape inside a raw string, so it becomes a real line
  // break only when the JSON is parsed; the whole value is then dropped, not trimmed.
  const std::vector<Case> cases = {
      {"built", {{"/index.html", kPage}, {"/content-security-policy.json", R"({"/index.html":"script-src 'self' 'sha256-x'"})"}},
       "script-src 'self' 'sha256-x'"},
      {"no policy file", {{"/index.html", kPage}}, strict},
      {"damaged file", {{"/content-security-policy.json", R"({"/index.html":)"}}, strict},
      {"a line break would split the header", {{"/content-security-policy.json", R"({"/index.html":"a\r\nX-Other: 1"})"}}, strict},
  };
  for (const auto& c : cases) {
    Packed p = pack(c.files);
    PagePolicies policies(p.table);
    EXPECT_EQ(policies.for_page("/index.html"), c.index_policy) << c.what;
    EXPECT_EQ(policies.for_page("/other.html"), strict) << c.what;
  }
  EXPECT_EQ(strict.find("unsafe"), std::string::npos);
}

TEST(PagePolicies, TheEmbeddedBuildNamesEveryPageWithHashesForItsInlineScripts) {
  PagePolicies policies(embedded_table());
  for (const char* page : {"/index.html", "/splashscreen.html", "/help.html"}) {
    const std::string& p = policies.for_page(page);
    // Differing from the strict policy proves that the built policy file was read and names this
    // page, since a failed lookup would silently give the strict one.
    EXPECT_NE(p, std::string(kStrictPagePolicy)) << page;
    EXPECT_NE(p.find("script-src 'self' loopkeep://localhost 'sha256-"), std::string::npos) << page;
    EXPECT_NE(p.find("object-src 'none'"), std::string::npos) << page;
    // The search covers the whole policy, so inline styles may not be allowed this way either.
    EXPECT_EQ(p.find("unsafe-inline"), std::string::npos) << page;
  }
}

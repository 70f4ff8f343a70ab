// GIPHY's answers as read, the mapping into external items, the reply
// records and the registry queries: everything that needs no network.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "agents/external_api/giphy/giphy_mapping.hpp"
#include "agents/external_api/giphy/giphy_provider.hpp"
#include "agents/external_api/giphy/giphy_records.hpp"
#include "agents/external_api/records.hpp"
#include "agents/external_api/registry.hpp"
#include "giphy_test_support.hpp"

using namespace lk::external;
using lk::store::ExternalGifItem;

namespace {

// Flattens an item to "id|title|url|slug|" followed by "name=url/width/height;" for each
// rendition. The renditions are copied into a std::map first because the order of an unordered map
// is not fixed, and the expected strings compare as plain text. Empty fields keep their
// separators, so an item with nothing but the id "a" reads "a||||".
std::string describe(const GiphyGifData& d) {
  std::string out = d.id + "|" + d.title + "|" + d.url + "|" + d.slug + "|";
  std::map<std::string, GiphyImage> sorted(d.images.begin(), d.images.end());
  for (const auto& [name, img] : sorted) out += name + "=" + img.url + "/" + img.width + "/" + img.height + ";";
  return out;
}

// "N items; pagination t/c/o" or "N items; no pagination" or "error".
std::string describe(const lk::Result<GiphySearchResponse>& r) {
  // The error text is dropped here, so the tables check that a body is refused, not the reason
  // given.
  if (!r) return "error";
  std::string out = std::to_string(r->data.size()) + " items; ";
  // Pagination that was left out and pagination full of zeros must stay distinguishable: "{}" ends
  // in "no pagination", while an empty pagination object ends in "pagination 0/0/0".
  if (!r->pagination) return out + "no pagination";
  const auto& p = *r->pagination;
  return out + "pagination " + std::to_string(p.total_count) + "/" + std::to_string(p.count) + "/" +
         std::to_string(p.offset);
}

// Builds a list of 50 items in which the one at index 37 has no id. The table expects an error for
// it: one bad item fails the whole response instead of being skipped and leaving 49.
std::string fifty_items_one_bad() {
  std::string s = R"({"data":[)";
  // The comma goes before every item but the first, so the list has no trailing comma that would
  // make the body invalid for a different reason.
  for (int i = 0; i < 50; ++i) s += (i ? "," : "") + std::string(i == 37 ? R"({"title":"no id"})" : R"({"id":"x"})");
  return s + "]}";
}

}  // namespace

// Pins how strictly the envelope is read. A missing "data" is an empty list, but a null or an
// object there is an error. Member names are case-sensitive, so "Data" is skipped like any unknown
// member. A known member given twice fails, even if both values agree. The envelope may also be an
// array read by position, data first and pagination second, with nothing allowed after those two.
TEST(GiphyEnvelope, ListAndSingleItemBodies) {
  // Pagination counts must be plain unsigned 32-bit integers: 4294967295 passes, 4294967296 fails,
  // and so do -0, 25.0, 1e2, 007, quoted numbers and null. Left out members are 0, so the array
  // [7] reads as 7/0/0. A null in place of the whole pagination object counts as no pagination.
  struct Case {
    // An owning string, because some rows are put together at run time (the fifty items, the 300
    // nested brackets) and a pointer into such a temporary would dangle once the table is built.
    std::string body;
    const char* want;
  } cases[] = {
      {"{}", "0 items; no pagination"},
      {R"({"data":null})", "error"},
      {R"({"data":{}})", "error"},
      {R"({"pagination":null})", "0 items; no pagination"},
      {R"({"pagination":nul})", "error"},
      {R"({"pagination":nulls})", "error"},
      {R"({"Data":[{"id":"a"}],"meta":{"status":200}})", "0 items; no pagination"},
      {R"({"pagination":null,"pagination":{}})", "error"},
      {R"({"data":[],"data":[]})", "error"},
      {R"({"pagination":{}})", "0 items; pagination 0/0/0"},
      {R"({"pagination":[7]})", "0 items; pagination 7/0/0"},
      {R"({"pagination":[1,2,3]})", "0 items; pagination 1/2/3"},
      {R"({"pagination":[1,2,3,4]})", "error"},
      {R"({"pagination":{"count":4294967295,"other":[{"deep":[1,{"x":null}]}]}})", "0 items; pagination 0/4294967295/0"},
      {R"({"pagination":{"count":4294967296}})", "error"},
      {R"({"pagination":{"count":-1}})", "error"},
      {R"({"pagination":{"count":-0}})", "error"},
      {R"({"pagination":{"count":25.0}})", "error"},
      {R"({"pagination":{"count":1e2}})", "error"},
      {R"({"pagination":{"count":"25"}})", "error"},
      {R"({"pagination":{"count":true}})", "error"},
      {R"({"pagination":{"count":null}})", "error"},
      {R"({"pagination":{"count":007}})", "error"},
      {R"({"pagination":{"count":1,"count":1}})", "error"},
      {R"({"data":[{"id":"a"},{"id":"b"}],"pagination":{"total_count":120,"count":25,"offset":100}})",
       "2 items; pagination 120/25/100"},
      {fifty_items_one_bad(), "error"},
      {"{} \t\r\n", "0 items; no pagination"},
      {"{} {}", "error"},
      {"{}x", "error"},
      {"\xEF\xBB\xBF{}", "error"},
      {"", "error"},
      {"  ", "error"},
      {R"([[{"id":"a"}],{"total_count":3}])", "1 items; pagination 3/0/0"},
      {"[]", "0 items; no pagination"},
      {"[[],null]", "0 items; no pagination"},
      {"[[],null,1]", "error"},
      {"null", "error"},
      {R"("data")", "error"},
      {R"({"data":[{"id":"\u00e9\ud83d\ude00"}]})", "1 items; no pagination"},
      {"{\"data\":[{\"id\":\"\xff\"}]}", "error"},
      {"{\"d\xffta\":1}", "error"},
      {R"({"skipped":)" + std::string(300, '[') + std::string(300, ']') + "}", "0 items; no pagination"},
  };
  // Whitespace after the body is accepted, but a second value, a stray letter, a byte order mark
  // or an empty body is refused. Invalid UTF-8 fails even inside the name of a member that is
  // otherwise skipped, while 300 nested arrays in a skipped member are fine. The rows have no
  // names, so the body itself is printed on a mismatch.
  for (const auto& c : cases) EXPECT_EQ(describe(parse_giphy_search_response(c.body)), c.want) << c.body;

  // Unlike the list, a single-item answer needs its "data": "{}" gives zero items above but an
  // error here, since there is no item to hand back. The array form holds one element only, so a
  // second one fails.
  struct ById {
    const char* body;
    const char* want;  // the item, or "error"
  } by_id[] = {
      {"{}", "error"},
      {R"({"data":null})", "error"},
      {R"({"data":{"id":"x","title":"t"}})", "x|t|||"},
      {R"([{"id":"x"}])", "x||||"},
      {R"([{"id":"x"},1])", "error"},
      {R"({"data":["abc"]})", "abc||||"},
      {R"({"data":{"id":"x"}} x)", "error"},
  };
  for (const auto& c : by_id) {
    auto r = parse_giphy_by_id_response(c.body);
    // The parsed value is touched only when the result holds one; both branches end up as a string
    // that compares with the expected text.
    EXPECT_EQ(r ? describe(r->data) : "error", c.want) << c.body;
  }
}

// Only "id" must be present, and it may be empty. Other text members default to empty, but when
// present they must be strings, so null or a number fails. "id" given twice fails, while the
// unread "rating" may repeat. A rendition name given twice keeps the last value as a whole: "x"
// ends as second/2/, with nothing of the first. Items and renditions may also be arrays by
// position, with up to five and three elements.
TEST(GiphyItem, FieldsRenditionsAndTheirFailures) {
  struct Case {
    std::string item;
    const char* want;  // describe() of the one item, or "error"
  } cases[] = {
      {R"({"id":"a","title":"T","url":"U","slug":"s","images":{"original":{"url":"o","width":"1","height":"2"}}})",
       "a|T|U|s|original=o/1/2;"},
      {R"({"id":"a","images":{"looping":{"mp4":"m","mp4_size":"9"},"fixed_width":{}}})",
       "a||||fixed_width=//;looping=//;"},
      {R"({"id":"a"})", "a||||"},
      {R"({"id":"a","images":{}})", "a||||"},
      {R"({"id":""})", "||||"},
      {R"({"title":"no id"})", "error"},
      {R"({"ID":"a"})", "error"},
      {R"({"id":"a","images":{"original":{"width":480}}})", "error"},
      {R"({"id":"a","images":{"original":{"width":"480"}}})", "a||||original=/480/;"},
      {R"({"id":"a","images":{"original":{"height":null}}})", "error"},
      {R"({"id":"a","title":null})", "error"},
      {R"({"id":5})", "error"},
      {R"({"id":"a","slug":true})", "error"},
      {R"({"id":"a","images":null})", "error"},
      {R"({"id":"a","images":[]})", "error"},
      {R"({"id":"a","images":{"original":null}})", "error"},
      {R"({"id":"a","images":{"original":"o"}})", "error"},
      {R"({"id":"a","id":"b"})", "error"},
      {R"({"id":"a","rating":"g","rating":"pg"})", "a||||"},
      {R"({"id":"a","images":{"x":{"url":"first"},"x":{"url":"second","width":"2"}}})", "a||||x=second/2/;"},
      {R"({"id":"a","images":{"x":["u","1","2"],"y":[],"z":["u"]}})", "a||||x=u/1/2;y=//;z=u//;"},
      {R"({"id":"a","images":{"x":["u","1","2","3"]}})", "error"},
      {R"(["abc"])", "abc||||"},
      {R"(["a","t","u","s",{}])", "a|t|u|s|"},
      {R"([])", "error"},
      {R"(["a","t","u","s",{},"extra"])", "error"},
      {R"("a")", "error"},
      {"7", "error"},
      {R"({"id":"a","title":" spaced ","url":"  "})", "a| spaced |  ||"},
  };
  for (const auto& c : cases) {
    // Each item is wrapped in a list of one, so a refused item shows up as a failed response and a
    // good one sits at index 0.
    auto r = parse_giphy_search_response(R"({"data":[)" + c.item + "]}");
    EXPECT_EQ(r ? describe(r->data.at(0)) : "error", c.want) << c.item;
  }

  // An item as GIPHY sends it: dozens of members, renditions with sizes,
  // frame counts and video addresses, nested user and analytics objects.
  auto full = parse_giphy_by_id_response(R"({"data":)" + giphy_test::data_file("giphy_item_full.json") + "}");
  // Stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(full) << full.error();
  const GiphyGifData& d = full->data;
  EXPECT_EQ(d.id, "xT9IgG50Fb7Mi0prBC");
  EXPECT_EQ(d.title, "Cat Kitten GIF by Cats Of Example");
  EXPECT_EQ(d.slug, "cat-kitten-xT9IgG50Fb7Mi0prBC");
  // Renditions are kept under whatever name they arrive with, including ones the mapping has no
  // use for, so the count covers them all.
  EXPECT_EQ(d.images.size(), 23u);
  EXPECT_EQ(d.images.at("original").width, "480");
  // A rendition without a usable address is still stored, with an empty url; at() would throw if
  // it had been dropped.
  EXPECT_EQ(d.images.at("looping").url, "");
  EXPECT_EQ(d.images.at("480w_still").height, "270");
}

// Checks how one parsed item becomes an external item: which rendition supplies the address and
// size, which supplies the preview, and what stands in for a blank title or source address.
TEST(GiphyMapping, RenditionsSizesAndFallbacks) {
  auto img = [](std::string url, std::string w = "", std::string h = "") { return GiphyImage{url, w, h}; };
  // The defaults give every row a title "T", an address "U" and a slug "s", so a row spells out
  // only what it varies.
  auto item = [](std::unordered_map<std::string, GiphyImage> images, std::string title = "T", std::string url = "U",
                 std::string slug = "s") { return GiphyGifData{"id1", title, url, slug, std::move(images)}; };
  const std::string web = "https://giphy.example";
  auto show = [](const ExternalGifItem& e) {
    // Prints "-" for an unset optional, which keeps it apart from an empty string: a preview that
    // was found with an empty address shows as nothing between the bars, a missing one as "-".
    auto o = [](const auto& v) {
      if (!v) return std::string("-");
      // The lambda serves both optional strings and optional numbers. The branch has to be chosen
      // at compile time, since std::to_string does not accept a string and a plain if would
      // compile both branches.
      if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>) return *v;
      else return std::to_string(*v);
    };
    return e.title + "|" + e.gif_url + "|" + o(e.preview_url) + "|" + o(e.width) + "x" + o(e.height) + "|" +
           o(e.source_url);
  };
  // The GIF address and the size come from the same rendition: "original" if it exists, else
  // "downsized". Existing is enough, so an "original" with an empty address and size 1x2 gives an
  // empty address and 1x2, not the values of "downsized". For the preview, "fixed_width_still" and
  // "downsized_still" each go before "original_still", and "preview_gif" serves when no still is
  // there. Names match by exact case.
  struct Case {
    GiphyGifData in;
    const char* want;
  } cases[] = {
      {item({}), "T||-|-x-|U"},
      {item({{"downsized", img("d", "10", "20")}, {"preview_gif", img("p", "1", "1")}}), "T|d|p|10x20|U"},
      {item({{"original", img("", "1", "2")}, {"downsized", img("d", "10", "20")}}), "T||-|1x2|U"},
      {item({{"Original", img("o", "1", "2")}, {"Fixed_width_still", img("f")}}), "T||-|-x-|U"},
      {item({{"fixed_width_still", img("f")}, {"original_still", img("os")}}), "T||f|-x-|U"},
      {item({{"downsized_still", img("ds")}, {"original_still", img("os")}, {"preview_gif", img("p")}}),
       "T||ds|-x-|U"},
      {item({{"original_still", img("")}}), "T|||-x-|U"},
      {item({{"original", img("o", "480", "")}}), "T|o|-|480x-|U"},
      {item({{"original", img("o", "+480", " 270")}}), "T|o|-|480x-|U"},
      {item({{"original", img("o", "00000000000480", "4294967296")}}), "T|o|-|480x-|U"},
      {item({{"original", img("o", "4294967295", "0")}}), "T|o|-|4294967295x0|U"},
      {item({{"original", img("o", "-1", "+")}}), "T|o|-|-x-|U"},
      {item({{"original", img("o", "4 8", "48 ")}}), "T|o|-|-x-|U"},
      {item({{"original", img("o", "\xef\xbc\x91", "0x1")}}), "T|o|-|-x-|U"},
      {item({}, "   "), "Untitled GIF||-|-x-|U"},
      {item({}, "\xe3\x80\x80\t"), "Untitled GIF||-|-x-|U"},
      {item({}, " hi "), " hi ||-|-x-|U"},
      {item({}, "T", ""), "T||-|-x-|https://giphy.example/gifs/s"},
      {item({}, "T", "", ""), "T||-|-x-|https://giphy.example/gifs/"},
      {item({}, "T", " \xc2\xa0 ", "a b"), "T||-|-x-|https://giphy.example/gifs/a b"},
      {item({}, "T", " x "), "T||-|-x-| x "},
  };
  for (const auto& c : cases) {
    // Width and height are parsed separately, so "480" with an empty height gives 480x-. A title
    // of nothing but whitespace, the ideographic space included, becomes "Untitled GIF", but " hi
    // " keeps its spaces. A blank address is replaced by the web base, "/gifs/" and the slug as it
    // stands: "a b" is not escaped.
    const ExternalGifItem e = pick_giphy_renditions(c.in, "prov", web);
    EXPECT_EQ(show(e), c.want) << describe(c.in);
    EXPECT_EQ(e.external_id, "id1");
    EXPECT_EQ(e.provider, "prov");
    EXPECT_TRUE(e.tags.empty());
  }

  std::vector<GiphyGifData> three = {item({}), item({}), item({})};
  three[0].id = "b";
  three[1].id = "a";
  three[2].id = "b";
  // The list is moved in and not used again. Ids b, a, b must come out as "bab": the order is kept
  // and equal ids are not merged.
  auto mapped = map_giphy_gif(std::move(three), web);
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[0].external_id + mapped[1].external_id + mapped[2].external_id, "bab");
  for (const auto& m : mapped) EXPECT_EQ(m.provider, "giphy");
  EXPECT_TRUE(map_giphy_gif({}, web).empty());

  // The grammar is one optional plus sign and then digits, with leading zeros allowed, which is
  // looser than the JSON counts above. Spaces, a minus sign or an exponent give no value.
  // 99999999999999999999 does not fit in 64 bits either, so a parser that checks the range only at
  // the end could wrap and miss it.
  struct Number {
    const char* text;
    std::optional<std::uint32_t> value;
  } numbers[] = {{"0", 0u},        {"50", 50u},        {"+50", 50u},         {"0050", 50u},
                 {"4294967295", 4294967295u},         {"4294967296", std::nullopt},
                 {"99999999999999999999", std::nullopt}, {"", std::nullopt},  {"+", std::nullopt},
                 {"-", std::nullopt}, {"-1", std::nullopt}, {"++5", std::nullopt}, {" 50", std::nullopt},
                 {"50 ", std::nullopt}, {"abc", std::nullopt}, {"5e1", std::nullopt}};
  // Compares optionals, so a refused text and a parsed 0 cannot be confused.
  for (const auto& n : numbers) EXPECT_EQ(parse_u32_decimal(n.text), n.value) << n.text;
}

// Compares whole strings, which fixes the order of the keys as well as their values. Unset
// optionals are written as null rather than left out.
TEST(ExternalRecords, WrittenCompactWithEveryKey) {
  ExternalGifItem bare{"id", "giphy", "", "", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt};
  ExternalGifItem sized = bare;
  // Zero is a real width and must be written as 0, not null; the height is the largest value the
  // field can hold.
  sized.width = 0;
  sized.height = 4294967295u;
  sized.tags = {"a", "\"q\""};
  std::string out;
  lk::store::serialize_external_gif_item(bare, out);
  EXPECT_EQ(out,
            R"({"external_id":"id","provider":"giphy","title":"","gif_url":"","preview_url":null,"width":null,)"
            R"("height":null,"tags":[],"source_url":null})");
  ExternalSearchResult page{{sized}, "q \u00e9", "giphy", 7u, "25"};
  // The accented letter stands outside the raw literals because a raw literal would keep its
  // escape as typed. The reply is expected to hold the letter itself, while quotes inside a tag
  // are escaped.
  EXPECT_EQ(external_search_result_response(page),
            R"({"items":[{"external_id":"id","provider":"giphy","title":"","gif_url":"","preview_url":null,)"
            R"("width":0,"height":4294967295,"tags":["a","\"q\""],"source_url":null}],"query":"q )" "\u00e9" R"(",)"
            R"("provider":"giphy","total_count":7,"next_page_token":"25"})");
  EXPECT_EQ(external_search_result_response({{}, "trending", "giphy", std::nullopt, std::nullopt}),
            R"({"items":[],"query":"trending","provider":"giphy","total_count":null,"next_page_token":null})");
  // The serializer writes into the caller's string, so text left from the earlier check must not
  // mix with this one.
  out.clear();
  serialize_external_provider_status({"giphy", true, true}, out);
  EXPECT_EQ(out, R"({"name":"giphy","configured":true,"requires_auth":true})");
}

namespace {

// A provider that answers from its fields.
struct FakeProvider : ExternalProvider {
  std::string id;
  bool configured = true;
  bool fails = false;
  // Mutable because search() is const but has to record its calls, each as
  // "query/limit/token/kind" with "-" for an unset limit or token.
  mutable std::vector<std::string> asked;
  FakeProvider(std::string n, bool c = true, bool f = false) : id(std::move(n)), configured(c), fails(f) {}
  std::string name() const override { return id; }
  lk::Result<ExternalSearchResult> search(std::string_view q, std::optional<std::uint32_t> limit,
                                          std::optional<std::string> token, ExternalContentType t) const override {
    // Recorded before the failure below, so a provider that fails still shows that it was asked.
    asked.push_back(std::string(q) + "/" + (limit ? std::to_string(*limit) : "-") + "/" + token.value_or("-") +
                    (t == ExternalContentType::Gifs ? "/gifs" : "/stickers"));
    if (fails) return lk::fail("boom " + id);
    // The provider's own name goes into the page, which lets a test tell whose answer it got.
    return lk::Result<ExternalSearchResult>::success({{}, std::string(q), id, std::nullopt, std::nullopt});
  }
  lk::Result<ExternalSearchResult> trending(std::optional<std::uint32_t>, std::optional<std::string>,
                                            ExternalContentType) const override {
    return lk::fail("unused");
  }
  lk::Result<ExternalGifItem> get_by_id(std::string_view) const override { return lk::fail("unused"); }
  bool requires_auth() const override { return false; }
  bool is_configured() const override { return configured; }
  // Ignores the key, so is_configured() keeps answering with the value given at construction.
  void set_api_key(std::string) override {}
};

}  // namespace

// Covers lookups by name, where the first match answers, and the search over all providers, which
// collects the successful pages and passes over failures.
TEST(ProviderRegistry, NamesStatusesAndSearchingAll) {
  ProviderList none;
  EXPECT_TRUE(collect_provider_names(none).empty());
  EXPECT_TRUE(collect_provider_statuses({"giphy"}, none).empty());
  EXPECT_TRUE(search_all(none, "q", std::nullopt).empty());

  ProviderList list;
  // Has no key, so it reports itself as not configured until set_giphy_key gives it one further
  // down.
  list.push_back(std::make_unique<GiphyProvider>(std::nullopt, nullptr, GiphyEndpoint{}));
  list.push_back(std::make_unique<FakeProvider>("dup", true));
  // Shares its name with the entry before it but is unconfigured and fails, so the checks can tell
  // which of the two answered.
  list.push_back(std::make_unique<FakeProvider>("dup", false, true));
  list.push_back(std::make_unique<FakeProvider>("last"));
  EXPECT_EQ(collect_provider_names(list), (std::vector<std::string>{"giphy", "dup", "dup", "last"}));
  auto statuses = collect_provider_statuses(collect_provider_names(list), list);
  // Both "dup" lines say configured:true although the second provider was made with false: each
  // name is looked up afresh and finds the first provider that bears it.
  EXPECT_EQ(lk::json::to_compact(statuses),
            R"([{"name":"giphy","configured":false,"requires_auth":true},)"
            R"({"name":"dup","configured":true,"requires_auth":false},)"
            R"({"name":"dup","configured":true,"requires_auth":false},)"
            R"({"name":"last","configured":true,"requires_auth":false}])");
  // Names must match exactly, so other case or extra spaces find nothing and are skipped. The
  // result follows the order asked for, "last" before "giphy", not the order of the list.
  auto picked = collect_provider_statuses({"GIPHY", "last", " last", "giphy", "last "}, list);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0].name, "last");
  EXPECT_EQ(picked[1].name, "giphy");
  EXPECT_FALSE(find_provider_status(list, ""));

  // Every provider is asked in order with no page token and GIFs; the
  // keyless GIPHY provider and the failing one are left out.
  auto pages = search_all(list, "", 1000);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].provider, "dup");
  EXPECT_EQ(pages[1].provider, "last");
  // Starts at 1 because the first entry is a GiphyProvider and the cast below would be invalid for
  // it. The single record in each fake shows one call apiece, with the empty query and the limit
  // of 1000 passed on unchanged, even to the fake that is not configured.
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_EQ(static_cast<FakeProvider&>(*list[i]).asked, (std::vector<std::string>{"/1000/-/gifs"}));
  }

  // The key goes to the first provider named "giphy" only.
  set_giphy_key(list, giphy_test::kKey);
  EXPECT_TRUE(list[0]->is_configured());
  // Passing no value takes the key away again, and the provider goes back to being unconfigured.
  set_giphy_key(list, std::nullopt);
  EXPECT_FALSE(list[0]->is_configured());
}

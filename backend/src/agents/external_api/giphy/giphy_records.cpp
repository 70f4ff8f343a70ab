/*
 * Describes GIPHY's answers to the JSON library and parses response bodies into them. Each
 * json_record overload returns the field table of one struct, and the two public parse functions
 * read a body through parse_body, which turns the library's exceptions into failed results. The
 * tables are function-local statics: built on the first call, shared afterwards and not changed
 * again.
 */
#include "agents/external_api/giphy/giphy_records.hpp"

namespace lk::external {
namespace {

using lk::json::Record;
using lk::json::TextReader;

// GIPHY's paging numbers: a JSON integer from 0 to 4294967295 written
// without sign, fraction or exponent. Unlike the library's u32 fields, "-0"
// is refused too.
struct PagingNumberCodec {
  static std::string_view expected() { return "u32"; }
  static void read(TextReader& r, std::uint32_t& out) {
    // Negative input is caught here so that it never reaches read_integer, which would let "-0"
    // through. Both branches end in a failure; the kind of the number read only selects the
    // message.
    if (r.peek() == '-') {
      const lk::json::Number n = r.read_number(expected());
      if (n.kind == lk::json::Value::Kind::Unsigned) r.fail("invalid type: floating point `-0.0`, expected u32");
      r.fail("invalid value: negative number, expected u32");
    }
    out = r.read_integer<std::uint32_t>(expected());
  }
  static void read(const lk::json::Value& v, std::uint32_t& out) {
    out = lk::json::value_integer<std::uint32_t>(v, expected());
  }
  static void write(lk::json::Writer& w, std::uint32_t v) { w.unsigned_integer(v); }
};

// Only the library's own error becomes a failed result. Other exceptions, such as a failed
// allocation, pass through to the caller.
template <class T>
lk::Result<T> parse_body(std::string_view body) {
  try {
    return lk::Result<T>::success(lk::json::from_text<T>(body));
  } catch (const lk::json::Error& e) {
    return lk::fail(e.message());
  }
}

}  // namespace

// The pointer parameter is unnamed and never read; its type alone selects the overload. The same
// holds for the overloads below.
const Record<GiphyImage>& json_record(const GiphyImage*) {
  using R = GiphyImage;
  static const Record<R> r = std::move(Record<R>("GiphyImage")
                                           .defaulted("url", &R::url)
                                           .defaulted("width", &R::width)
                                           .defaulted("height", &R::height));
  return r;
}

const Record<GiphyGifData>& json_record(const GiphyGifData*) {
  using R = GiphyGifData;
  // Only the id is demanded, as the mapping has fallbacks for a blank title or url. Since a record
  // may also arrive as an array of its fields, the order of these calls decides which element
  // fills which member.
  static const Record<R> r = std::move(Record<R>("GiphyGifData")
                                           .required("id", &R::id)
                                           .defaulted("title", &R::title)
                                           .defaulted("url", &R::url)
                                           .defaulted("slug", &R::slug)
                                           .defaulted("images", &R::images));
  return r;
}

const Record<GiphyPagination>& json_record(const GiphyPagination*) {
  using R = GiphyPagination;
  static const Record<R> r = std::move(Record<R>("GiphyPagination")
                                           .defaulted<PagingNumberCodec>("total_count", &R::total_count)
                                           .defaulted<PagingNumberCodec>("count", &R::count)
                                           .defaulted<PagingNumberCodec>("offset", &R::offset));
  return r;
}

const Record<GiphySearchResponse>& json_record(const GiphySearchResponse*) {
  using R = GiphySearchResponse;
  // A list answer may lack its pagination and still parse; giphy_fetch_list then returns the items
  // without a total or a next token.
  static const Record<R> r = std::move(Record<R>("GiphySearchResponse")
                                           .defaulted("data", &R::data)
                                           .optional("pagination", &R::pagination));
  return r;
}

const Record<GiphyByIdResponse>& json_record(const GiphyByIdResponse*) {
  using R = GiphyByIdResponse;
  // Required, unlike the list's data: with no item there would be nothing for get_by_id to return.
  static const Record<R> r = std::move(Record<R>("GiphyByIdResponse").required("data", &R::data));
  return r;
}

lk::Result<GiphySearchResponse> parse_giphy_search_response(std::string_view body) {
  return parse_body<GiphySearchResponse>(body);
}

lk::Result<GiphyByIdResponse> parse_giphy_by_id_response(std::string_view body) {
  return parse_body<GiphyByIdResponse>(body);
}

}  // namespace lk::external

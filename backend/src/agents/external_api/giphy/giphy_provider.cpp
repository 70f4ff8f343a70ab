/*
 * Talks to the GIPHY API and turns its answers into result pages, single items or error texts.
 * search and trending build their query pairs and go through giphy_fetch_list; get_by_id has its
 * own parsing but shares giphy_get, where the key is checked before anything is sent. Paging is
 * stateless: the page token is the next offset in decimal, written by giphy_fetch_list and read
 * back by offset_from. The provider's key changes only through set_api_key, which registers it
 * with the log as a secret before storing it.
 */
#include "agents/external_api/giphy/giphy_provider.hpp"

#include <algorithm>
#include <cstdlib>

#include "agents/external_api/giphy/giphy_mapping.hpp"
#include "agents/external_api/giphy/giphy_records.hpp"
#include "base/log.hpp"
#include "config/config.hpp"
#include "text/text.hpp"

namespace lk::external {
namespace {

constexpr std::string_view kTag = "GiphyProvider";
constexpr std::uint32_t kDefaultLimit = 25;
constexpr std::uint32_t kMaxLimit = 50;

std::string base_from(std::string value) {
  std::string_view v = text::trim(value);
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  return std::string(v);
}

// Keys this short are not worth hiding: replacing them would garble every
// text they happen to occur in. GIPHY's own keys have 32 characters.
bool worth_hiding(std::string_view key) { return text::trim(key).size() >= 8; }

// The key is stored as given, so it may carry outer white space. Both the stored and the trimmed
// form are registered, because either may turn up in a log line.
void register_secret(std::string_view key) {
  if (!worth_hiding(key)) return;
  lk::log::add_secret(key);
  lk::log::add_secret(text::trim(key));
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // An empty pattern matches at every position, so the loop would not advance sensibly.
  if (what.empty()) return;
  // The search resumes behind the inserted text. Were it to resume at the same position, a
  // replacement that contains the pattern would be found again without end.
  for (std::size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += with.size()) {
    s.replace(pos, what.size(), with);
  }
}

// Drops an incomplete UTF-8 sequence that a cut left at the end.
std::string_view without_cut_tail(std::string_view s) {
  // Three steps back are enough, since a cut four-byte sequence leaves at most three bytes. With
  // the tail E2 82 the second step finds the lead byte E2, which needs 3 bytes but has 2, so both
  // go; with E2 82 AC the need is met and nothing is removed.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (need > back) s.remove_suffix(back);
    break;
  }
  return s;
}

// The body of an error answer as the page shows it: decoded lossily, cut to
// its limit, never holding the key (some services echo the request back).
std::string error_body_text(const http::Response& res, std::string_view key) {
  // The error text then carries the status with nothing after the colon.
  if (res.body_error) return {};
  std::string text = text::valid_utf8_lossy(res.truncated ? without_cut_tail(res.body) : res.body);
  if (worth_hiding(key)) {
    std::string encoded;
    // The key was sent form-encoded, so an echoed request may show it in that form. It differs
    // from the raw key as soon as the key holds a character that the encoding escapes.
    http::form_encode_append(key, encoded);
    for (std::string_view form : {key, text::trim(key), std::string_view(encoded)}) replace_all(text, form, "***");
  }
  return text;
}

// A missing or unreadable token means the first page, not an error.
std::uint32_t offset_from(const std::optional<std::string>& token) {
  if (!token) return 0;
  return parse_u32_decimal(*token).value_or(0);
}

// No limit gives 25, and 80 is lowered to 50. There is no lower bound: 0 is passed on as 0.
std::uint32_t limit_from(std::optional<std::uint32_t> limit) {
  return limit ? std::min(*limit, kMaxLimit) : kDefaultLimit;
}

// Steps shared by every GIPHY request: key guard, query, GET, status. The
// body of a 2xx answer, or the failure's text.
lk::Result<std::string> giphy_get(const std::optional<std::string>& key, const http::Client& client,
                                  const GiphyEndpoint& endpoint, std::string_view path, http::QueryPairs pairs) {
  LK_TRY_ASSIGN(k, require_giphy_key(key));
  pairs.emplace_back("api_key", k);
  // Kept apart from the full request address because the decoding error below quotes it; the
  // query, and with it the key, must stay out of that text.
  const std::string url = endpoint.api_base + std::string(path);
  http::Request req;
  req.url = url + "?" + http::form_encode(pairs);
  req.total_timeout = endpoint.timeout;
  req.protocols = http::Protocols::HttpsOrLoopbackHttp;
  // Runs once the status is known and before the body is taken in. An error body may be cut, since
  // its beginning is enough to show; a 2xx body must be whole to be parsed, so its plan does not
  // ask for truncation.
  req.on_head = [](int status, const http::Headers&) {
    http::BodyPlan plan;
    if (status >= 200 && status <= 299) {
      plan.limit = kGiphyBodyLimit;
    } else {
      plan.limit = kGiphyErrorBodyLimit;
      plan.truncate = true;
    }
    return plan;
  };
  auto res = client.send(req);
  if (!res) return lk::fail(std::move(res).error());
  // The status is looked at before body_error, so an error answer whose body could not be read is
  // still reported with its status instead of as a decoding failure.
  if (!res->success()) {
    return lk::fail("Giphy API error (" + http::status_text(res->status) + "): " + error_body_text(*res, k));
  }
  if (res->body_error) return lk::fail(http::error_text(http::ErrorKind::Decode, url));
  return lk::Result<std::string>::success(std::move(res->body));
}

std::string_view kind_path(ExternalContentType type, std::string_view gifs, std::string_view stickers) {
  return type == ExternalContentType::Stickers ? stickers : gifs;
}

}  // namespace

std::optional<std::string> read_env_non_empty(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string_view s(v);
  if (!text::is_valid_utf8(s)) return std::nullopt;
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> resolve_giphy_api_key(const std::optional<std::string>& settings_key) {
  // A blank settings key ends the search here with an empty string. The environment and the
  // default are not consulted, and the empty key later fails in require_giphy_key.
  if (settings_key) return std::string(text::trim(*settings_key));
  if (auto k = read_env_non_empty("GIPHY_API_KEY")) return k;
  // Needs a name of its own: `t` below is a view into this string.
  const std::string def = config::value(config::Key::DefaultGiphyApiKey);
  if (const auto t = text::trim(def); !t.empty()) return std::string(t);
  return read_env_non_empty("GIPHY_TEST_KEY");
}

lk::Result<std::string> require_giphy_key(const std::optional<std::string>& key) {
  if (!key || text::is_blank(*key)) return lk::fail(std::string(kGiphyKeyRequired));
  return lk::Result<std::string>::success(*key);
}

GiphyEndpoint GiphyEndpoint::from_config() {
  GiphyEndpoint e;
  e.api_base = base_from(config::value(config::Key::GiphyApiBase));
  e.web_base = base_from(config::value(config::Key::GiphyWebBase));
  // An unset, unreadable or zero value keeps the default of 15000 ms from GiphyEndpoint.
  if (auto ms = parse_u32_decimal(text::trim(config::value(config::Key::GiphyTimeoutMs))); ms && *ms > 0) {
    e.timeout = http::Millis(*ms);
  }
  e.extra_ca_file = std::string(text::trim(config::value(config::Key::ExtraCaFile)));
  auto parts = http::parse_url(e.api_base);
  // This check only writes to the log, and the endpoint is returned either way. The protocol rule
  // for a request is set in giphy_get through req.protocols.
  if (!parts || !(parts->scheme == "https" || (parts->scheme == "http" && http::is_loopback_host(parts->host)))) {
    lk::log::error(kTag, "Refusing the GIPHY API base " + lk::log::without_query(e.api_base) +
                             ": it must use https (plain http only to this machine)");
  }
  return e;
}

std::shared_ptr<http::Client> new_giphy_client(const GiphyEndpoint& endpoint) {
  http::ClientOptions options;
  options.extra_ca_file = endpoint.extra_ca_file;
  return std::make_shared<http::Client>(std::move(options));
}

lk::Result<ExternalSearchResult> giphy_fetch_list(const std::optional<std::string>& key, const http::Client& client,
                                                  const GiphyEndpoint& endpoint, std::string_view path,
                                                  http::QueryPairs pairs, std::string_view query) {
  LK_TRY_ASSIGN(body, giphy_get(key, client, endpoint, path, std::move(pairs)));
  auto parsed = parse_giphy_search_response(body);
  if (!parsed) return lk::fail(http::error_text(http::ErrorKind::Decode, endpoint.api_base + std::string(path)));
  ExternalSearchResult page;
  page.items = map_giphy_gif(std::move(parsed->data), endpoint.web_base);
  page.query = std::string(query);
  page.provider = "giphy";
  // Without pagination both total_count and next_page_token stay unset, so the page counts as the
  // last one.
  if (const auto& p = parsed->pagination) {
    page.total_count = p->total_count;
    // No token for a page that brings nothing or whose end lies beyond the
    // last offset GIPHY can be asked for: asking with it would return the
    // same (or an empty) page again and again.
    const std::uint64_t next = std::uint64_t{p->offset} + p->count;
    // The sum is taken in 64 bits so that the range check sees its true value. Offset 50 with
    // count 25 gives the token "75"; offset 4294967290 with count 10 gives 4294967300, which
    // parse_u32_decimal would refuse and offset_from would turn into 0, the first page.
    if (!page.items.empty() && p->count > 0 && next <= 0xFFFFFFFFu) page.next_page_token = std::to_string(next);
  }
  return lk::Result<ExternalSearchResult>::success(std::move(page));
}

GiphyProvider::GiphyProvider(std::optional<std::string> api_key)
    : GiphyProvider(std::move(api_key), nullptr, GiphyEndpoint::from_config()) {}

// A null client means that a new one is made from `endpoint`. This relies on client_ being
// declared before endpoint_: members are initialized in declaration order, so new_giphy_client
// reads `endpoint` before it is moved from.
GiphyProvider::GiphyProvider(std::optional<std::string> api_key, std::shared_ptr<http::Client> client,
                             GiphyEndpoint endpoint)
    : client_(client ? std::move(client) : new_giphy_client(endpoint)), endpoint_(std::move(endpoint)) {
  // Goes through set_api_key so that a key given at construction is registered as a secret and a
  // blank one is dropped, as for later changes.
  if (api_key) set_api_key(std::move(*api_key));
}

lk::Result<ExternalSearchResult> GiphyProvider::search(std::string_view query, std::optional<std::uint32_t> limit,
                                                       std::optional<std::string> page_token,
                                                       ExternalContentType type) const {
  http::QueryPairs pairs = {{"q", std::string(query)},
                            {"limit", std::to_string(limit_from(limit))},
                            {"offset", std::to_string(offset_from(page_token))},
                            {"rating", "pg-13"}};
  return giphy_fetch_list(api_key_, *client_, endpoint_, kind_path(type, "/v1/gifs/search", "/v1/stickers/search"),
                          std::move(pairs), query);
}

lk::Result<ExternalSearchResult> GiphyProvider::trending(std::optional<std::uint32_t> limit,
                                                         std::optional<std::string> page_token,
                                                         ExternalContentType type) const {
  http::QueryPairs pairs = {{"limit", std::to_string(limit_from(limit))},
                            {"offset", std::to_string(offset_from(page_token))},
                            {"rating", "pg-13"}};
  return giphy_fetch_list(api_key_, *client_, endpoint_,
                          kind_path(type, "/v1/gifs/trending", "/v1/stickers/trending"), std::move(pairs),
                          "trending");
}

lk::Result<store::ExternalGifItem> GiphyProvider::get_by_id(std::string_view id) const {
  // Encoded as one path segment, so that a "/" or "?" within the id can't change which address is
  // asked for.
  const std::string path = "/v1/gifs/" + http::percent_encode_path_segment(id);
  LK_TRY_ASSIGN(body, giphy_get(api_key_, *client_, endpoint_, path, {}));
  auto parsed = parse_giphy_by_id_response(body);
  if (!parsed) return lk::fail(http::error_text(http::ErrorKind::Decode, endpoint_.api_base + path));
  return lk::Result<store::ExternalGifItem>::success(
      pick_giphy_renditions(std::move(parsed->data), "giphy", endpoint_.web_base));
}

bool GiphyProvider::is_configured() const { return api_key_ && !text::is_blank(*api_key_); }

// A blank key clears the held one, after which requests fail with the key-guard error. Any other
// key is stored untrimmed. Registration comes first, both because the move empties `key` and so
// that the key is known to the log before a request can use it.
void GiphyProvider::set_api_key(std::string key) {
  if (text::is_blank(key)) {
    api_key_.reset();
  } else {
    register_secret(key);
    api_key_ = std::move(key);
  }
}

}  // namespace lk::external
